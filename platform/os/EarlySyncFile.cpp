/*
 * Forwards file operations to a wrapped file and counts the bytes written, so that a second thread
 * can sync them while the writer goes on. Successful writes and copies reach noteWritten, which
 * sets a request under the lock and wakes syncWhenAsked, starting its thread at the first request.
 * The final sync, close and the destructor first go through stopSyncing, which joins that thread.
 * The byte count and the refusal flag belong to the writing thread alone and need no lock.
 */
#include "platform/os/EarlySyncFile.h"

#include <algorithm>
#include <system_error>

namespace Velk::OS {

EarlySyncFile::EarlySyncFile(File& file, std::uint64_t step) noexcept : m_file(file), m_step(step) {}

EarlySyncFile::~EarlySyncFile()
{
    // Destroying a std::thread that is still joinable would end the process.
    stopSyncing();
}

std::error_code EarlySyncFile::read(void* buffer, std::uint64_t count, std::uint64_t& moved)
{
    return m_file.read(buffer, count, moved);
}

std::error_code EarlySyncFile::readAt(std::uint64_t offset, void* buffer, std::uint64_t count,
                                      std::uint64_t& moved) const
{
    return m_file.readAt(offset, buffer, count, moved);
}

std::error_code EarlySyncFile::write(const void* buffer, std::uint64_t count)
{
    const std::error_code error = m_file.write(buffer, count);
    if (!error)
        noteWritten(count);
    return error;
}

std::error_code EarlySyncFile::writeGathered(const ByteRun* runs, std::size_t count)
{
    const std::error_code error = m_file.writeGathered(runs, count);
    if (!error) {
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count; ++i)
            total += runs[i].size;
        noteWritten(total);
    }
    return error;
}

std::error_code EarlySyncFile::seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position)
{
    return m_file.seek(offset, origin, position);
}

std::error_code EarlySyncFile::position(std::uint64_t& position) const
{
    return m_file.position(position);
}

std::error_code EarlySyncFile::size(std::uint64_t& size) const
{
    return m_file.size(size);
}

std::error_code EarlySyncFile::truncate(std::uint64_t length)
{
    return m_file.truncate(length);
}

std::error_code EarlySyncFile::copyFrom(const File& source, std::uint64_t offset, std::uint64_t count)
{
    // Copying 10 bytes with a step of 4 moves 4, 4 and 2, so early syncs can start amid a long
    // copy. The step must not be zero, or the loop would never advance.
    while (count > 0) {
        const std::uint64_t length = std::min(count, m_step);
        if (const std::error_code error = m_file.copyFrom(source, offset, length))
            return error;
        noteWritten(length);
        offset += length;
        count -= length;
    }
    return {};
}

std::error_code EarlySyncFile::sync()
{
    stopSyncing();
    const std::error_code error = m_file.sync();
    // Read without the lock: the syncing thread, if there was one, has been joined.
    return m_earlyFailure ? m_earlyFailure : error;
}

std::error_code EarlySyncFile::close()
{
    stopSyncing();
    return m_file.close();
}

void EarlySyncFile::noteWritten(std::uint64_t count)
{
    m_writtenSinceRequest += count;
    if (m_writtenSinceRequest < m_step || m_syncerRefused)
        return;
    {
        const std::lock_guard<std::mutex> held(m_lock);
        // Once stopped (after the final sync) or failed, nothing more is
        // synced early; a sync under way takes the new bytes too, or the
        // next request after it does.
        if (m_stopping || m_earlyFailure || m_syncing || m_requested)
            return;
        m_requested = true;
    }
    // Reset only once a request is made. Bytes written during a sync stay counted, so the next
    // write after it asks again at once.
    m_writtenSinceRequest = 0;
    if (!m_syncer.joinable()) {
        try {
            m_syncer = std::thread([this] { syncWhenAsked(); });
        } catch (const std::system_error&) {
            // No thread to be had: the file is synced at its end only, as it
            // would be without this. Memory that runs out (std::bad_alloc)
            // reaches the caller, as everywhere else.
            const std::lock_guard<std::mutex> held(m_lock);
            m_requested = false;
            m_syncerRefused = true;
            return;
        }
    }
    m_wake.notify_one();
}

void EarlySyncFile::syncWhenAsked()
{
    std::unique_lock<std::mutex> held(m_lock);
    for (;;) {
        // The condition is checked before sleeping, so a request made before this thread got here
        // is not lost. A stop wins over a pending request.
        m_wake.wait(held, [this] { return m_requested || m_stopping; });
        if (m_stopping)
            return;
        m_requested = false;
        m_syncing = true;
        // Unlocked during the sync, so that noteWritten never waits for the device.
        held.unlock();
        const std::error_code error = m_file.sync();
        held.lock();
        m_syncing = false;
        if (error && !m_earlyFailure)
            m_earlyFailure = error;
    }
}

void EarlySyncFile::stopSyncing() noexcept
{
    // True also after an earlier join, so sync, close and the destructor can follow one another.
    if (!m_syncer.joinable())
        return;
    {
        const std::lock_guard<std::mutex> held(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_syncer.join();
}

} // namespace Velk::OS
