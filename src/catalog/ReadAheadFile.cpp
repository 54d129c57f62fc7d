#include "src/catalog/ReadAheadFile.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Velk::Serialization {

namespace {

// Large enough that a run of tiny entries costs one read per hundreds of
// them, small enough to be nothing beside the catalog.
constexpr std::uint64_t kWindowBytes = 256 * 1024;

} // namespace

ReadAheadFile::ReadAheadFile(std::unique_ptr<CZipAbstractFile> file)
    : m_file(std::move(file)), m_length(m_file->GetLength())
{
}

void ReadAheadFile::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const
{
    if (count > kWindowBytes / 2 || offset > m_length || count > m_length - offset) {
        m_file->ReadAt(offset, buffer, count);
        return;
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    if (offset < m_windowStart || offset + count > m_windowStart + m_windowLength) {
        const std::uint64_t length = std::min(kWindowBytes, m_length - offset);
        // Grown to what is read, so that the first read of an archive (its
        // end records, near its end) zeroes and touches no more than that.
        if (m_window.size() < length)
            m_window.resize(static_cast<std::size_t>(length));
        m_windowLength = 0;
        try {
            m_file->ReadAt(offset, m_window.data(), length);
        } catch (const CZipException&) {
            // Bytes past the ones asked for that do not read are no fault
            // of this read: it is made on its own, and raises if it fails.
            m_file->ReadAt(offset, buffer, count);
            return;
        }
        m_windowStart = offset;
        m_windowLength = length;
    }
    if (count != 0)
        std::memcpy(buffer, m_window.data() + (offset - m_windowStart), static_cast<std::size_t>(count));
}

} // namespace Velk::Serialization
