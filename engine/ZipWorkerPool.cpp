/*
 * Runs numbered jobs on worker threads and the calling thread together. run() publishes a batch
 * under the mutex, raises the generation to wake the workers and claims jobs itself through
 * runJobs(); it then waits for the busy count to reach 0 before it clears the batch. runSliced()
 * sits on top and makes each group of items one job. The shared state describes a single batch, so
 * calls to run() must not overlap.
 */
#include "ZipWorkerPool.h"

#include <algorithm>
#include <cstdlib>

namespace ZipEngine {

unsigned ZipWorkerPool::configuredThreads()
{
    if (const char* text = std::getenv("VELKARCHIVE_THREADS")) {
        char* end = nullptr;
        // "4" gives 4 and "64" gives 16, while "4x" and "0" fall through to the hardware's count.
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0)
            return static_cast<unsigned>(std::min<long>(value, kMaxThreads));
    }
    // The standard lets this be 0 when the count is unknown; the clamp makes that 1.
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::clamp(hardware, 1u, kMaxThreads);
}

ZipWorkerPool::ZipWorkerPool(unsigned threads)
{
    threads = std::clamp(threads, 1u, kMaxThreads);
    m_threads.reserve(threads - 1);
    for (unsigned slot = 0; slot + 1 < threads; ++slot) {
        try {
            m_threads.emplace_back(&ZipWorkerPool::work, this, slot);
        } catch (...) {
            break; // no more threads to be had: fewer do the same work
        }
    }
}

ZipWorkerPool::~ZipWorkerPool()
{
    {
        // Set under the mutex so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ZipWorkerPool::runJobs(unsigned slot)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_next < m_count) {
        // Claimed under the mutex, so no two threads get the same index; the job itself runs
        // unlocked.
        const std::size_t index = m_next++;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*m_job)(slot, index);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error)
            m_errors[index] = std::move(error);
    }
}

void ZipWorkerPool::work(unsigned slot)
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        // Counted before the first claim, so run() cannot see 0 while a worker's claimed job is
        // unfinished. A worker that wakes after the batch was cleared finds a count of 0 and runs
        // nothing.
        ++m_busy;
        lock.unlock();
        runJobs(slot);
        lock.lock();
        if (--m_busy == 0)
            m_finished.notify_all();
    }
}

void ZipWorkerPool::run(std::size_t count, const std::function<void(unsigned, std::size_t)>& job)
{
    if (count == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = &job;
        m_count = count;
        m_next = 0;
        m_errors.assign(count, nullptr);
        ++m_generation;
    }
    m_wake.notify_all();
    // The workers hold the slots from 0 up, so the caller takes the one after the last.
    runJobs(static_cast<unsigned>(m_threads.size()));

    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [&] { return m_busy == 0; });
    m_job = nullptr;
    m_count = 0;
    // Taken out before anything is rethrown, so that the pool is ready for another batch.
    std::vector<std::exception_ptr> errors = std::move(m_errors);
    m_errors.clear();
    lock.unlock();
    for (std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

void ZipWorkerPool::runSliced(std::size_t count, const WorkSlicing& slicing,
                              const std::function<std::uint64_t(std::size_t)>& weight,
                              const std::function<void(unsigned, std::size_t)>& work,
                              const std::function<void(std::size_t, std::size_t)>& afterBatch)
{
    std::vector<std::size_t> groupStarts;
    std::size_t batchStart = 0;
    // Both batch limits must be above 0, or a batch would be full before its first item and the
    // loop would not advance.
    while (batchStart < count) {
        groupStarts.clear();
        std::uint64_t batchBytes = 0;
        std::uint64_t groupBytes = slicing.groupBytes; // the first item opens a group
        std::size_t batchEnd = batchStart;
        while (batchEnd < count && !slicing.batchFull(batchBytes, batchEnd - batchStart)) {
            // With a limit of 100 bytes, weights of 60, 60 and 10 give the starts 0 and 2, closed
            // by 3 below: items 0 and 1, then item 2. The first item meets the left test, so
            // back() is not called on an empty list.
            if (groupBytes >= slicing.groupBytes || batchEnd - groupStarts.back() >= slicing.groupEntries) {
                groupStarts.push_back(batchEnd);
                groupBytes = 0;
            }
            const std::uint64_t itemBytes = weight(batchEnd);
            groupBytes += itemBytes;
            batchBytes += itemBytes;
            ++batchEnd;
        }
        groupStarts.push_back(batchEnd);

        run(groupStarts.size() - 1, [&](unsigned slot, std::size_t group) {
            for (std::size_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i)
                work(slot, i);
        });
        // Called on the caller's thread, and not reached when run() rethrows.
        afterBatch(batchStart, batchEnd);
        batchStart = batchEnd;
    }
}

} // namespace ZipEngine
