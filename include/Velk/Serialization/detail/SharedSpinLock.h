// Part of the library's class layouts only: hosts do not include or use this header.
// The reader-writer spin lock that guards a folder's child lists.
//
// One 64-bit word, 0 when free:
//   bit 0       held exclusively (one writer)
//   bit 1       a writer is waiting; while set no new reader enters
//   bits 2..63  number of readers, 4 per reader
#pragma once

#include <atomic>
#include <cstdint>

namespace Velk::Serialization {

class SharedSpinLock
{
public:
    static constexpr std::uint64_t kExclusive = 1;
    static constexpr std::uint64_t kWriterWaiting = 2;
    static constexpr std::uint64_t kReader = 4;

    SharedSpinLock() = default;
    SharedSpinLock(const SharedSpinLock&) = delete;
    SharedSpinLock& operator=(const SharedSpinLock&) = delete;

    void lockShared();
    void unlockShared();
    void lockExclusive();
    void unlockExclusive();

    // The lock word as it is now, for diagnostics and tests.
    std::uint64_t word() const { return m_word.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> m_word{0};
};

// Scoped holder of a SharedSpinLock: every locked region takes and gives back
// the lock through one, so no exception leaves a folder locked.
class SharedSpinLockGuard
{
public:
    SharedSpinLockGuard(SharedSpinLock& lock, bool exclusive);
    ~SharedSpinLockGuard();

    SharedSpinLockGuard(const SharedSpinLockGuard&) = delete;
    SharedSpinLockGuard& operator=(const SharedSpinLockGuard&) = delete;

    // Gives the lock back early; the destructor then does nothing.
    void release();

private:
    SharedSpinLock* m_lock;
    std::uint8_t m_exclusive;
};

} // namespace Velk::Serialization
