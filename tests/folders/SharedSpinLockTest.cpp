// The folder lock word: its bits in each mode, the waiting-writer bit that
// turns new readers away, and the guard.
#include <Velk/Serialization/detail/SharedSpinLock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using Velk::Serialization::SharedSpinLock;
using Velk::Serialization::SharedSpinLockGuard;

constexpr auto kGrace = std::chrono::milliseconds(50);

// Spins until the lock word equals `expected`.
void waitForWord(const SharedSpinLock& lock, std::uint64_t expected)
{
    while (lock.word() != expected)
        std::this_thread::yield();
}

TEST(SharedSpinLock, ExclusiveModeSetsBitZeroOnly)
{
    SharedSpinLock lock;
    EXPECT_EQ(lock.word(), 0u);
    lock.lockExclusive();
    EXPECT_EQ(lock.word(), SharedSpinLock::kExclusive);
    lock.unlockExclusive();
    EXPECT_EQ(lock.word(), 0u);
}

TEST(SharedSpinLock, EachReaderAddsFour)
{
    SharedSpinLock lock;
    for (std::uint64_t readers = 1; readers <= 5; ++readers) {
        lock.lockShared();
        EXPECT_EQ(lock.word(), readers * SharedSpinLock::kReader);
    }
    for (std::uint64_t readers = 5; readers >= 1; --readers) {
        lock.unlockShared();
        EXPECT_EQ(lock.word(), (readers - 1) * SharedSpinLock::kReader);
    }
}

// A writer that finds readers inside announces itself with bit 1 and gets
// the lock, clearing bit 1, once they have left.
TEST(SharedSpinLock, WriterWaitsForReadersAndClearsTheWaitingBit)
{
    SharedSpinLock lock;
    lock.lockShared();
    lock.lockShared();
    std::atomic<bool> writerInside{false};
    std::thread writer([&] {
        lock.lockExclusive();
        writerInside = true;
        EXPECT_EQ(lock.word(), SharedSpinLock::kExclusive);
        lock.unlockExclusive();
    });
    waitForWord(lock, 2 * SharedSpinLock::kReader | SharedSpinLock::kWriterWaiting);
    std::this_thread::sleep_for(kGrace);
    EXPECT_FALSE(writerInside);
    lock.unlockShared();
    EXPECT_FALSE(writerInside);
    lock.unlockShared();
    writer.join();
    EXPECT_TRUE(writerInside);
    EXPECT_EQ(lock.word(), 0u);
}

// While bit 1 is set no new reader enters, although no writer holds the
// lock yet: a stream of readers cannot starve a writer.
TEST(SharedSpinLock, WaitingWriterTurnsNewReadersAway)
{
    SharedSpinLock lock;
    lock.lockShared();
    std::atomic<int> order{0};
    std::atomic<int> writerTurn{0};
    std::atomic<int> readerTurn{0};
    std::thread writer([&] {
        lock.lockExclusive();
        writerTurn = ++order;
        lock.unlockExclusive();
    });
    waitForWord(lock, SharedSpinLock::kReader | SharedSpinLock::kWriterWaiting);

    std::thread reader([&] {
        lock.lockShared();
        readerTurn = ++order;
        lock.unlockShared();
    });
    std::this_thread::sleep_for(kGrace);
    EXPECT_EQ(readerTurn, 0);
    EXPECT_EQ(writerTurn, 0);
    // The reader's failed attempts leave the count of readers as it was.
    EXPECT_EQ(lock.word(), SharedSpinLock::kReader | SharedSpinLock::kWriterWaiting);

    lock.unlockShared();
    writer.join();
    reader.join();
    EXPECT_EQ(writerTurn, 1);
    EXPECT_EQ(readerTurn, 2);
    EXPECT_EQ(lock.word(), 0u);
}

// Releasing the exclusive hold clears bit 1 along with bit 0; a writer that
// still waits sets it again and takes the lock next.
TEST(SharedSpinLock, ExclusiveReleaseClearsBothLowBits)
{
    SharedSpinLock lock;
    lock.lockExclusive();
    std::atomic<bool> secondInside{false};
    std::thread second([&] {
        lock.lockExclusive();
        secondInside = true;
        lock.unlockExclusive();
    });
    waitForWord(lock, SharedSpinLock::kExclusive | SharedSpinLock::kWriterWaiting);
    std::this_thread::sleep_for(kGrace);
    EXPECT_FALSE(secondInside);
    lock.unlockExclusive();
    // Nothing sets bit 1 again: the waiting writer's next attempt succeeds.
    EXPECT_EQ(lock.word() & SharedSpinLock::kWriterWaiting, 0u);
    second.join();
    EXPECT_TRUE(secondInside);
    EXPECT_EQ(lock.word(), 0u);
}

TEST(SharedSpinLock, ReaderWaitsForTheWriter)
{
    SharedSpinLock lock;
    lock.lockExclusive();
    std::atomic<bool> readerInside{false};
    std::thread reader([&] {
        lock.lockShared();
        readerInside = true;
        lock.unlockShared();
    });
    std::this_thread::sleep_for(kGrace);
    EXPECT_FALSE(readerInside);
    // The reader does not even count itself in while bit 0 is set.
    EXPECT_EQ(lock.word(), SharedSpinLock::kExclusive);
    lock.unlockExclusive();
    reader.join();
    EXPECT_TRUE(readerInside);
    EXPECT_EQ(lock.word(), 0u);
}

TEST(SharedSpinLockGuard, HoldsUntilReleasedOrDestroyed)
{
    SharedSpinLock lock;
    {
        SharedSpinLockGuard guard(lock, true);
        EXPECT_EQ(lock.word(), SharedSpinLock::kExclusive);
        guard.release();
        EXPECT_EQ(lock.word(), 0u);
        guard.release();
        EXPECT_EQ(lock.word(), 0u);
    }
    EXPECT_EQ(lock.word(), 0u);
    {
        SharedSpinLockGuard first(lock, false);
        SharedSpinLockGuard second(lock, false);
        EXPECT_EQ(lock.word(), 2 * SharedSpinLock::kReader);
    }
    EXPECT_EQ(lock.word(), 0u);
}

TEST(SharedSpinLockGuard, ReleasesWhenAnExceptionLeaves)
{
    SharedSpinLock lock;
    for (const bool exclusive : {false, true}) {
        try {
            SharedSpinLockGuard guard(lock, exclusive);
            throw std::runtime_error("leaving the locked region");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(lock.word(), 0u);
    }
}

} // namespace
