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
#include <exception>
#include <functional>
#include <memory>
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
    // kMaxThreads. 1 means no threads besides the caller's. The variable is
    // read once, at the first call, so that a run costs no look-up in the
    // environment and a change of the variable afterwards has no effect
    // (setThreads sets the number within the process).
    static unsigned configuredThreads();
    // Makes configuredThreads() give `threads` (at most kMaxThreads) from
    // now on, whatever the variable says; 0 gives the number from the
    // variable or the hardware again.
    static void setThreads(unsigned threads);

    // The process's pool, made at the first call. Its lifecycle:
    //  - its workers are started by the first run that asks for helpers
    //    and then wait for the next run until the process ends;
    //  - on POSIX systems the static destructors of the process's exit (or
    //    of a dlclose of the library) stop the workers and join them: they
    //    still run there, and joining takes no lock that they need;
    //  - in a child process made by fork(), where the workers do not exist
    //    and the pool's lock may have been copied held, every run is done
    //    by its caller alone and the pool is neither touched nor destroyed;
    //  - on Windows the pool is never destroyed and its workers are never
    //    joined. The static destructors run from the library's DllMain,
    //    under the loader lock, which every ending thread needs in turn, so
    //    a join there never returns; at process exit the system has ended
    //    the workers before the destructors run, possibly holding the
    //    pool's lock. Instead, the first worker started pins the library in
    //    the process (Velk::OS::keepLibraryLoaded), so that a FreeLibrary
    //    of the DLL never unmaps the code the waiting workers run; the
    //    system ends them with the process.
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
    // [begin, end) are done, and beforeBatch(begin, end), when given, on the
    // caller before they start. `slot` (below `threads`; 0 is the caller's) names the thread,
    // so that each can keep scratch state of its own. When items throw, the
    // exception of the lowest of them is rethrown (the failure that doing
    // them in order would have met first), after the rest of its batch has
    // run or been skipped; no later batch is started.
    void runSliced(unsigned threads, std::size_t count, const WorkSlicing& slicing,
                   const std::function<std::uint64_t(std::size_t index)>& weight,
                   const std::function<void(unsigned slot, std::size_t index)>& work,
                   const std::function<void(std::size_t begin, std::size_t end)>& afterBatch,
                   const std::function<void(std::size_t begin, std::size_t end)>& beforeBatch = {});

    class SideWork;

private:
    struct Run;

    // Runs job(slot, i) for every i below `count` on the caller and on up to
    // `threads` - 1 workers, and returns when all are done. `job` throws
    // nothing.
    void run(unsigned threads, std::size_t count, const std::function<void(unsigned slot, std::size_t index)>& job);
    // The two halves of run: hands `run` to the workers, waking `wake` of
    // them; then does its jobs left on the caller and waits for the helpers.
    void post(Run& run, std::size_t wake);
    void finish(Run& run);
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

// One piece of work that a worker of the pool does while the caller goes on
// with work of its own (which may be runs of the same pool): handed out when
// made, waited for by finish(). When no worker has taken it by then (all
// busy, or in a child of fork(), which has none) the caller does it itself
// in finish(), so that it is always done.
class ZipWorkerPool::SideWork
{
public:
    SideWork(ZipWorkerPool& pool, std::function<void()> work);
    // Finishes the work when finish() was not called, dropping its
    // exception: whatever it works on must not go away while it runs.
    ~SideWork();

    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;

    // Returns once the work is done; rethrows what it threw.
    void finish();

private:
    ZipWorkerPool& m_pool;
    std::function<void()> m_work;
    std::function<void(unsigned, std::size_t)> m_job;
    std::exception_ptr m_error;
    std::unique_ptr<Run> m_run;
    bool m_finished = false;
};

} // namespace ZipEngine
