#include "engine/core/ZipWriteBuffer.h"

#include "engine/core/ZipRaise.h"

#include <limits>

namespace ZipEngine {

namespace {

// More than the longest record: a header with a name, extra fields and a
// comment of 65,535 bytes each.
constexpr std::size_t kRecordRoom = 256u << 10;

} // namespace

ZipWriteBuffer::ZipWriteBuffer(CZipAbstractFile& out, std::size_t pieceBytes) : m_out(out), m_pieceBytes(pieceBytes)
{
}

std::vector<unsigned char>& ZipWriteBuffer::pending()
{
    if (m_pending.capacity() == 0 && m_pieceBytes != 0)
        m_pending.reserve(m_pieceBytes + kRecordRoom);
    return m_pending;
}

void ZipWriteBuffer::gathered()
{
    if (m_pending.size() >= m_pieceBytes)
        flush();
}

void ZipWriteBuffer::requireRoomFor(std::uint64_t count) const
{
    if (count > std::numeric_limits<std::uint64_t>::max() - offset())
        raise(CZipException::eTooLarge, "archive writer: archive beyond the largest offset");
}

void ZipWriteBuffer::write(const void* data, std::uint64_t count)
{
    if (count == 0)
        return;
    requireRoomFor(count);
    if (count >= m_pieceBytes) {
        flush();
        m_out.Write(data, count);
        m_written += count;
        return;
    }
    if (count > m_pieceBytes - m_pending.size())
        flush();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char>& gathering = pending();
    gathering.insert(gathering.end(), bytes, bytes + count);
    gathered();
}

void ZipWriteBuffer::copyFrom(const CZipAbstractFile& source, std::uint64_t offset, std::uint64_t count)
{
    if (count == 0)
        return;
    requireRoomFor(count);
    flush();
    m_out.CopyFrom(source, offset, count);
    m_written += count;
}

void ZipWriteBuffer::flush()
{
    if (m_pending.empty())
        return;
    m_out.Write(m_pending.data(), m_pending.size());
    m_written += m_pending.size();
    m_pending.clear();
}

} // namespace ZipEngine
