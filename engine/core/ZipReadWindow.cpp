/*
 * Serves byte ranges straight from memory the file already exposes, or else from one buffer that
 * is refilled at the requested offset on a miss.
 */
#include "engine/core/ZipReadWindow.h"

#include <algorithm>

namespace ZipEngine {

ZipReadWindow::ZipReadWindow(const CZipAbstractFile& file, std::uint64_t limit, std::size_t capacity)
    : m_file(file), m_direct(file.GetDirectData()), m_limit(limit), m_capacity(capacity)
{
}

const unsigned char* ZipReadWindow::view(std::uint64_t offset, std::size_t size)
{
    if (m_direct != nullptr)
        return m_direct + offset;
    // Each subtraction follows the comparison that keeps it from wrapping: with 50 bytes held from
    // offset 100, a request at 130 is served up to 20 bytes.
    if (offset >= m_start && offset - m_start <= m_filled && size <= m_filled - (offset - m_start))
        return m_buffer.data() + (offset - m_start);

    const std::uint64_t ahead = std::min<std::uint64_t>(std::max(size, m_capacity), m_limit - offset);
    const std::size_t length = static_cast<std::size_t>(std::max<std::uint64_t>(ahead, size));
    // Invalidated first: a failed read must not leave a window that claims
    // bytes it does not hold.
    m_filled = 0;
    if (m_buffer.size() < length)
        m_buffer.resize(length);
    m_file.ReadAt(offset, m_buffer.data(), length);
    m_start = offset;
    m_filled = length;
    return m_buffer.data();
}

void ZipReadWindow::shrinkToCapacity()
{
    if (m_buffer.size() <= m_capacity)
        return;
    // Swapped with an empty vector because resizing down would keep the allocation.
    std::vector<unsigned char>().swap(m_buffer);
    m_filled = 0;
}

} // namespace ZipEngine
