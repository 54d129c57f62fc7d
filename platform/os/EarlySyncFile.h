// A file that is written to be synced once at its end, synced as it is
// written: each time another step's worth of bytes was written, a thread of
// its own syncs the file while the writer goes on, so that the device (and
// whatever caches it keeps below the file system) takes the data while the
// rest is still being made, and the final sync waits for little more than
// the last step. The final sync is what makes the file durable; the early
// ones only take work off it.
#pragma once

#include "platform/os/Env.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace Velk::OS {

class EarlySyncFile final : public File
{
public:
    // Writes go to `file`, which stays the caller's (it must outlive this
    // object, which does not close it on destruction) and whose sync() must
    // be safe to call on one thread while another writes (a descriptor's
    // is). `step` is the
    // number of bytes written between early syncs; no thread is started for
    // a file that stays below it.
    EarlySyncFile(File& file, std::uint64_t step) noexcept;
    // Waits for an early sync under way.
    ~EarlySyncFile() override;

    EarlySyncFile(const EarlySyncFile&) = delete;
    EarlySyncFile& operator=(const EarlySyncFile&) = delete;

    std::error_code read(void* buffer, std::uint64_t count, std::uint64_t& moved) override;
    std::error_code readAt(std::uint64_t offset, void* buffer, std::uint64_t count,
                           std::uint64_t& moved) const override;
    std::error_code write(const void* buffer, std::uint64_t count) override;
    std::error_code seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override;
    std::error_code position(std::uint64_t& position) const override;
    std::error_code size(std::uint64_t& size) const override;
    std::error_code truncate(std::uint64_t length) override;
    // Copied by the wrapped file a step at a time.
    std::error_code copyFrom(const File& source, std::uint64_t offset, std::uint64_t count) override;
    std::error_code writeGathered(const ByteRun* runs, std::size_t count) override;
    // Waits for an early sync under way and syncs the file. The first
    // failure of an early sync is the result when there was one, even when
    // this last sync succeeds: a system reports a write-back error to one
    // sync only, and the early sync may have been that one.
    std::error_code sync() override;
    // Waits for an early sync under way, then closes the wrapped file.
    std::error_code close() override;

private:
    // Counts `count` bytes written and asks for an early sync once another
    // step's worth was written, unless one is still under way. Throws
    // std::bad_alloc when the thread's memory cannot be had.
    void noteWritten(std::uint64_t count);
    // The syncing thread: one early sync per request until told to stop.
    void syncWhenAsked();
    // Stops the syncing thread after the sync under way.
    void stopSyncing() noexcept;

    File& m_file;
    const std::uint64_t m_step;
    std::uint64_t m_writtenSinceRequest = 0;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_syncing = false;
    bool m_stopping = false;
    std::error_code m_earlyFailure;
    std::thread m_syncer;
    // Set once the thread could not be started: no early syncs then.
    bool m_syncerRefused = false;
};

} // namespace Velk::OS
