// The folder lock: a reader-writer spin lock in one 64-bit word.
//
// Every read-modify-write step is sequentially consistent; the plain reads
// that decide whether to try are atomic loads. A waiting thread backs off
// with 1, 2, 4, 8 and 16 spin-wait hints and then yields its time slice
// after every further failed attempt.
#include <Velk/Serialization/detail/SharedSpinLock.h>

#include "platform/os/Thread.h"

namespace Velk::Serialization {

namespace {

constexpr std::uint64_t kLockBits = SharedSpinLock::kExclusive | SharedSpinLock::kWriterWaiting;
constexpr unsigned kMaxSpinHints = 16;

// One step of back-off: `counter` spin-wait hints while it is at most 16
// (then it doubles), a yield of the time slice once it has grown past that.
inline void backOff(unsigned& counter)
{
    if (counter > kMaxSpinHints) {
        Velk::OS::yieldThread();
        return;
    }
    for (unsigned i = 0; i < counter; ++i)
        Velk::OS::spinWaitHint();
    counter *= 2;
}

} // namespace

void SharedSpinLock::lockShared()
{
    unsigned counter = 1;
    for (;;) {
        if ((m_word.load(std::memory_order_relaxed) & kLockBits) == 0) {
            const std::uint64_t before = m_word.fetch_add(kReader, std::memory_order_seq_cst);
            // Only bit 0 matters now: a reader whose addition lands just
            // after a writer announced itself still enters.
            if ((before & kExclusive) == 0)
                return;
            m_word.fetch_sub(kReader, std::memory_order_seq_cst);
        }
        backOff(counter);
    }
}

void SharedSpinLock::unlockShared()
{
    m_word.fetch_sub(kReader, std::memory_order_seq_cst);
}

void SharedSpinLock::lockExclusive()
{
    unsigned counter = 1;
    for (;;) {
        std::uint64_t seen = m_word.load(std::memory_order_relaxed);
        if ((seen & ~kWriterWaiting) == 0) {
            // Taking the lock clears the waiting bit in the same step.
            if (m_word.compare_exchange_strong(seen, kExclusive, std::memory_order_seq_cst))
                return;
            // The word changed in between: the back-off starts over.
            counter = 1;
        } else if ((seen & kWriterWaiting) == 0) {
            m_word.fetch_or(kWriterWaiting, std::memory_order_seq_cst);
        }
        backOff(counter);
    }
}

void SharedSpinLock::unlockExclusive()
{
    // Clears bit 0 and bit 1 together; a writer that still waits sets bit 1
    // again after its next failed attempt.
    m_word.fetch_and(~kLockBits, std::memory_order_seq_cst);
}

SharedSpinLockGuard::SharedSpinLockGuard(SharedSpinLock& lock, bool exclusive)
    : m_lock(&lock), m_exclusive(exclusive ? 1 : 0)
{
    if (m_exclusive)
        lock.lockExclusive();
    else
        lock.lockShared();
}

SharedSpinLockGuard::~SharedSpinLockGuard()
{
    if (m_lock != nullptr)
        release();
}

void SharedSpinLockGuard::release()
{
    SharedSpinLock* lock = m_lock;
    if (lock == nullptr)
        return;
    m_lock = nullptr;
    if (m_exclusive)
        lock->unlockExclusive();
    else
        lock->unlockShared();
}

} // namespace Velk::Serialization
