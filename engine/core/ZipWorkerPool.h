// The codec threads of saving and opening: one set of workers for the whole
// process, started at the first work that needs them and kept waiting
// between calls, so that a call pays for waking threads, not for starting
// them. Several callers may run work at once: each run is a batch of its own
// that the idle workers help with, and the caller works on its own batch
// too, so that every run finishes even when no worker is free. Work that one
// thread takes at a time anyway runs on the caller alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ZipEngine {

// How consecutive items are cut for the pool: into batches, each finished
// before the next starts, so that the memory in flight stays bounded; and
// each batch into groups of consecutive items that one thread takes at a
// time, so that threads also pay off on many small items. A batch or a group
// ends with the item that brings it to its bytes or its entries. A batch of
// one group is done by the caller alone: waking a worker for it costs more
// than it saves.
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
    // The largest number of threads a run uses, the caller's included.
    static constexpr unsigned kMaxThreads = 16;

    // The number of threads for codec work: VELKARCHIVE_THREADS when it
    // holds a positive number, else the hardware's concurrency; at most
    // kMaxThreads. 1 means no threads besides the caller's. Read at every
    // call, so that a change of the variable applies to the next run.
    static unsigned configuredThreads();

    // The process's pool. Its workers are joined when the process exits; in
    // a child process made by fork(), where they do not exist, every run is
    // done by its caller alone.
    static ZipWorkerPool& shared();

    // A pool without workers yet: they are started when a run first asks
    // for them.
    ZipWorkerPool() = default;
    ~ZipWorkerPool();

    ZipWorkerPool(const ZipWorkerPool&) = delete;
    ZipWorkerPool& operator=(const ZipWorkerPool&) = delete;

    // Runs work(slot, i) for every item i below `count` on at most `threads`
    // threads, the caller's included, in the batches and groups that
    // `slicing` cuts by weight(i) bytes an item, and calls
    // afterBatch(begin, end), when given, on the caller when the items
    // [begin, end) are done. `slot` (below `threads`; 0 is the caller's) names the thread,
    // so that each can keep scratch state of its own. When items throw, the
    // exception of the lowest of them is rethrown (the failure that doing
    // them in order would have met first), after the rest of its batch has
    // run or been skipped; no later batch is started.
    void runSliced(unsigned threads, std::size_t count, const WorkSlicing& slicing,
                   const std::function<std::uint64_t(std::size_t index)>& weight,
                   const std::function<void(unsigned slot, std::size_t index)>& work,
                   const std::function<void(std::size_t begin, std::size_t end)>& afterBatch);

private:
    struct Run;

    // Runs job(slot, i) for every i below `count` on the caller and on up to
    // `threads` - 1 workers, and returns when all are done. `job` throws
    // nothing.
    void run(unsigned threads, std::size_t count, const std::function<void(unsigned slot, std::size_t index)>& job);
    // Starts workers until there are `count` (fewer when the system refuses
    // more). Called with m_mutex held.
    void startWorkers(unsigned count);
    void work();
    // The first run that takes another helper and has jobs left, or null.
    // Called with m_mutex held.
    Run* runWantingHelp() const;
    // Claims and runs jobs of `run` as `slot` until none is left; `lock`
    // holds m_mutex on entry and on return.
    static void runJobs(Run& run, unsigned slot, std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // The runs under way, guarded by m_mutex; each lives on its caller's
    // stack until its jobs are done.
    std::vector<Run*> m_runs;
    bool m_stopping = false;
};

} // namespace ZipEngine
