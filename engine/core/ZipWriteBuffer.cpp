/*
 * Collects small writes in memory and hands them to the output in order, in large pieces. Copied
 * bytes sit in one buffer, while lasting data is remembered by pointer together with the place in
 * the buffer where it belongs, and flush() weaves the two together. Between calls the gathered
 * total stays below a nonzero piece size, which write() relies on, so bytes appended through
 * pending() must be followed by gathered() before anything else is written.
 */
#include "engine/core/ZipWriteBuffer.h"

#include "engine/core/ZipRaise.h"

#include <limits>

namespace ZipEngine {

namespace {

// More than the longest record: a header with a name, extra fields and a
// comment of 65,535 bytes each.
constexpr std::size_t kRecordRoom = 256u << 10;
// Lasting runs gathered before a piece goes out however few bytes it holds,
// so that the list of them stays small.
constexpr std::size_t kMaxLastingRuns = 4096;

} // namespace

ZipWriteBuffer::ZipWriteBuffer(CZipAbstractFile& out, std::size_t pieceBytes) : m_out(out), m_pieceBytes(pieceBytes)
{
}

std::vector<unsigned char>& ZipWriteBuffer::pending()
{
    // Clearing keeps the capacity, so this reservation happens once.
    if (m_pending.capacity() == 0 && m_pieceBytes != 0)
        m_pending.reserve(m_pieceBytes + kRecordRoom);
    return m_pending;
}

void ZipWriteBuffer::gathered()
{
    if (gatheredBytes() >= m_pieceBytes)
        flush();
}

void ZipWriteBuffer::requireRoomFor(std::uint64_t count) const
{
    // Compared by subtraction because offset() + count could wrap around 64 bits and pass the
    // test.
    if (count > std::numeric_limits<std::uint64_t>::max() - offset())
        raise(CZipException::eTooLarge, "archive writer: archive beyond the largest offset");
}

void ZipWriteBuffer::write(const void* data, std::uint64_t count)
{
    if (count == 0)
        return;
    requireRoomFor(count);
    // With a piece size of 0 this holds for every count. The flush comes first to keep earlier
    // bytes ahead of these.
    if (count >= m_pieceBytes) {
        flush();
        m_out.Write(data, count);
        m_written += count;
        return;
    }
    // With a piece of 100 bytes and 90 gathered, 10 more fit and fill it, so gathered() writes
    // them; 11 more flush the 90 first and are then gathered alone.
    if (count > m_pieceBytes - gatheredBytes())
        flush();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char>& gathering = pending();
    gathering.insert(gathering.end(), bytes, bytes + count);
    gathered();
}

void ZipWriteBuffer::writeLasting(const void* data, std::uint64_t count)
{
    if (count == 0)
        return;
    if (m_pieceBytes == 0) {
        write(data, count);
        return;
    }
    requireRoomFor(count);
    m_lasting.push_back({m_pending.size(), {data, count}});
    m_lastingBytes += count;
    if (m_lasting.size() >= kMaxLastingRuns)
        flush();
    else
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
    if (m_lasting.empty()) {
        if (m_pending.empty())
            return;
        m_out.Write(m_pending.data(), m_pending.size());
    } else {
        m_runs.clear();
        std::size_t pendingBegin = 0;
        // With 30 bytes gathered, 100 lasting and 46 more gathered, the runs are 30, 100 and 46
        // bytes. Two lasting runs in a row share a pendingEnd, so no empty run goes between them.
        for (const LastingRun& lasting : m_lasting) {
            if (lasting.pendingEnd != pendingBegin)
                m_runs.push_back({m_pending.data() + pendingBegin, lasting.pendingEnd - pendingBegin});
            m_runs.push_back(lasting.run);
            pendingBegin = lasting.pendingEnd;
        }
        if (m_pending.size() != pendingBegin)
            m_runs.push_back({m_pending.data() + pendingBegin, m_pending.size() - pendingBegin});
        m_out.WriteGathered(m_runs.data(), m_runs.size());
    }
    // Added after the write has succeeded and before the counts are cleared, so offset() is the
    // same before and after a flush.
    m_written += gatheredBytes();
    m_pending.clear();
    m_lasting.clear();
    m_lastingBytes = 0;
}

} // namespace ZipEngine
