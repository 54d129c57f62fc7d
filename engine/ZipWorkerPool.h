// A few threads that run the jobs of one batch side by side: the codec work
// of saving and opening. With one thread there is no pool at all and the
// caller runs every job itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ZipEngine {

// How consecutive items are cut for the pool: into batches, each finished
// before the next starts, so that the memory in flight stays bounded; and
// each batch into groups of consecutive items that one thread takes at a
// time, so that threads also pay off on many small items. A batch or a group
// ends with the item that brings it to its bytes or its entries.
struct WorkSlicing
{
    std::uint64_t batchBytes;
    std::size_t batchEntries;
    std::uint64_t groupBytes;
    std::size_t groupEntries;

    // True when `entries` items weighing `bytes` fill a batch.
    bool batchFull(std::uint64_t bytes, std::size_t entries) const
    {
        return bytes >= batchBytes || entries >= batchEntries;
    }
};

class ZipWorkerPool
{
public:
    // The largest number of threads a pool runs, the caller's included.
    static constexpr unsigned kMaxThreads = 16;

    // The number of threads for codec work: VELKARCHIVE_THREADS when it
    // holds a positive number, else the hardware's concurrency; at most
    // kMaxThreads. 1 means no threads besides the caller's.
    static unsigned configuredThreads();

    // Starts `threads` - 1 worker threads (fewer when the system refuses
    // more); the caller is the last one.
    explicit ZipWorkerPool(unsigned threads);
    ~ZipWorkerPool();

    ZipWorkerPool(const ZipWorkerPool&) = delete;
    ZipWorkerPool& operator=(const ZipWorkerPool&) = delete;

    // Threads that run jobs, the caller's included.
    unsigned size() const { return static_cast<unsigned>(m_threads.size()) + 1; }

    // Runs work(slot, i) for every item i below `count`, in the batches and
    // groups that `slicing` cuts by weight(i) bytes an item, and calls
    // afterBatch(begin, end) when the items [begin, end) are done. `slot`
    // (below size()) names the thread, so that each can keep scratch state
    // of its own. When items throw, the exception of the lowest of them is
    // rethrown (the failure that doing them in order would have met first),
    // after the rest of its batch has run or been skipped; no later batch is
    // started.
    void runSliced(std::size_t count, const WorkSlicing& slicing,
                   const std::function<std::uint64_t(std::size_t index)>& weight,
                   const std::function<void(unsigned slot, std::size_t index)>& work,
                   const std::function<void(std::size_t begin, std::size_t end)>& afterBatch);

private:
    // Runs job(slot, i) for every i below `count`, on the workers and the
    // caller, and returns when all are done. `slot` (below size()) names the
    // thread, so that each can keep scratch state of its own. When jobs
    // throw, every job still runs, and the exception of the lowest i is
    // rethrown: the failure that doing them in order would have met first.
    void run(std::size_t count, const std::function<void(unsigned slot, std::size_t index)>& job);
    void work(unsigned slot);
    void runJobs(unsigned slot);

    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    // The batch being run; guarded by m_mutex except the claimed counter.
    const std::function<void(unsigned, std::size_t)>* m_job = nullptr;
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    std::vector<std::exception_ptr> m_errors;
    unsigned m_generation = 0;
    unsigned m_busy = 0;
    bool m_stopping = false;
};

} // namespace ZipEngine
