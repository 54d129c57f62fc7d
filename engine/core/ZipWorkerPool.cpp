#include "engine/core/ZipWorkerPool.h"

#include "platform/os/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <utility>

namespace ZipEngine {

namespace {

// Set in a child process made by fork() after the pool was made: the child
// has none of the workers, and the pool's lock and condition may have been
// copied in use, so the child neither touches nor destroys them.
std::atomic<bool> forkedChild{false};

// Owns the process's pool and joins its workers at exit where they are
// still there to be joined and joining them can return (see shared() in
// the header); elsewhere the system reclaims them with the process.
struct SharedPool
{
    ZipWorkerPool* pool = new ZipWorkerPool;

    SharedPool()
    {
        Velk::OS::onForkInChild([] { forkedChild.store(true, std::memory_order_relaxed); });
    }
    ~SharedPool()
    {
        if (!forkedChild.load(std::memory_order_relaxed) && !Velk::OS::otherThreadsEndBeforeStaticDestruction())
            delete pool;
    }
    SharedPool(const SharedPool&) = delete;
    SharedPool& operator=(const SharedPool&) = delete;
};

} // namespace

// One call's jobs. Guarded by the pool's mutex.
struct ZipWorkerPool::Run
{
    Run(const std::function<void(unsigned, std::size_t)>& job, std::size_t count, unsigned helpersWanted)
        : job(job), count(count), helpersWanted(helpersWanted)
    {
    }

    const std::function<void(unsigned, std::size_t)>& job;
    std::size_t count;
    // Helpers that may still join: a joining worker takes the next slot.
    unsigned helpersWanted;
    std::size_t next = 0;
    unsigned slotsTaken = 1; // slot 0 is the caller's
    unsigned helpersBusy = 0;
    // Signalled when the last busy helper leaves.
    std::condition_variable helpersDone;
};

namespace {

// VELKARCHIVE_THREADS when it holds a positive number, else the hardware's
// concurrency, at most the pool's largest run.
unsigned threadsFromSetting()
{
    if (const char* text = std::getenv("VELKARCHIVE_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0)
            return static_cast<unsigned>(std::min<long>(value, ZipWorkerPool::kMaxThreads));
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, ZipWorkerPool::kMaxThreads);
}

// The number setThreads gave, 0 while none is set.
std::atomic<unsigned> threadsSet{0};

} // namespace

unsigned ZipWorkerPool::configuredThreads()
{
    if (const unsigned threads = threadsSet.load(std::memory_order_relaxed); threads != 0)
        return threads;
    // Read once: the environment's look-up, and the system's answer for the
    // hardware (read from a file at every call), would cost a small save or
    // open more than its work.
    static const unsigned fromSetting = threadsFromSetting();
    return fromSetting;
}

void ZipWorkerPool::setThreads(unsigned threads)
{
    threadsSet.store(std::min(threads, kMaxThreads), std::memory_order_relaxed);
}

ZipWorkerPool& ZipWorkerPool::shared()
{
    static SharedPool shared;
    return *shared.pool;
}

ZipWorkerPool::~ZipWorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ZipWorkerPool::startWorkers(unsigned count)
{
    if (m_workers.size() < count)
        Velk::OS::keepLibraryLoaded();
    while (m_workers.size() < count) {
        try {
            m_workers.emplace_back(&ZipWorkerPool::work, this);
        } catch (...) {
            return; // no more threads to be had: fewer do the same work
        }
    }
}

ZipWorkerPool::Run* ZipWorkerPool::runWantingHelp() const
{
    for (Run* run : m_runs) {
        if (run->slotsTaken <= run->helpersWanted && run->next < run->count)
            return run;
    }
    return nullptr;
}

void ZipWorkerPool::runJobs(Run& run, unsigned slot, std::unique_lock<std::mutex>& lock)
{
    while (run.next < run.count) {
        const std::size_t index = run.next++;
        lock.unlock();
        run.job(slot, index);
        lock.lock();
    }
}

void ZipWorkerPool::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Run* run = nullptr;
        m_wake.wait(lock, [&] { return m_stopping || (run = runWantingHelp()) != nullptr; });
        if (m_stopping)
            return;
        const unsigned slot = run->slotsTaken++;
        ++run->helpersBusy;
        runJobs(*run, slot, lock);
        // Notified under the lock: the caller cannot leave, and its run
        // cannot end, before the lock is released.
        if (--run->helpersBusy == 0)
            run->helpersDone.notify_one();
    }
}

void ZipWorkerPool::run(unsigned threads, std::size_t count,
                        const std::function<void(unsigned, std::size_t)>& job)
{
    Run run(job, count, std::min<unsigned>(threads, kMaxThreads) - 1);
    // One worker for each job beyond the caller's first, as far as wanted.
    post(run, std::min<std::size_t>(count, threads) - 1);
    finish(run);
}

void ZipWorkerPool::post(Run& run, std::size_t wake)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    startWorkers(std::max<unsigned>(static_cast<unsigned>(m_workers.size()), run.helpersWanted));
    m_runs.push_back(&run);
    lock.unlock();
    for (std::size_t woken = 0; woken < wake; ++woken)
        m_wake.notify_one();
}

void ZipWorkerPool::finish(Run& run)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    runJobs(run, 0, lock);
    // Every job is claimed: no helper joins any more.
    m_runs.erase(std::find(m_runs.begin(), m_runs.end(), &run));
    run.helpersDone.wait(lock, [&] { return run.helpersBusy == 0; });
}

void ZipWorkerPool::runSliced(unsigned threads, std::size_t count, const WorkSlicing& slicing,
                              const std::function<std::uint64_t(std::size_t)>& weight,
                              const std::function<void(unsigned, std::size_t)>& work,
                              const std::function<void(std::size_t, std::size_t)>& afterBatch,
                              const std::function<void(std::size_t, std::size_t)>& beforeBatch)
{
    // A child of fork() has no workers to wake.
    const bool alone = threads <= 1 || forkedChild.load(std::memory_order_relaxed);
    std::vector<std::size_t> groupStarts;
    std::vector<std::uint64_t> groupWeights;
    std::size_t batchStart = 0;
    while (batchStart < count) {
        groupStarts.clear();
        groupWeights.clear();
        std::uint64_t batchBytes = 0;
        std::uint64_t groupBytes = slicing.groupBytes; // the first item opens a group
        std::size_t batchEnd = batchStart;
        while (batchEnd < count && !slicing.batchFull(batchBytes, batchEnd - batchStart)) {
            if (groupBytes >= slicing.groupBytes || batchEnd - groupStarts.back() >= slicing.groupEntries) {
                groupStarts.push_back(batchEnd);
                groupWeights.push_back(0);
                groupBytes = 0;
            }
            const std::uint64_t itemBytes = weight(batchEnd);
            groupBytes += itemBytes;
            groupWeights.back() += itemBytes;
            batchBytes += itemBytes;
            ++batchEnd;
        }
        groupStarts.push_back(batchEnd);

        if (beforeBatch)
            beforeBatch(batchStart, batchEnd);
        const std::size_t groups = groupWeights.size();
        if (alone || groups == 1) {
            for (std::size_t i = batchStart; i < batchEnd; ++i)
                work(0, i);
        } else {
            // The heaviest groups are taken first, so that no thread is left
            // with a large item while the others have run out of work.
            std::vector<std::size_t> order(groups);
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return groupWeights[a] > groupWeights[b]; });
            // A group stops at its first failing item; of the failures the
            // one of the lowest item is raised.
            std::vector<std::exception_ptr> errors(groups);
            run(threads, groups, [&](unsigned slot, std::size_t taken) {
                const std::size_t group = order[taken];
                try {
                    for (std::size_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i)
                        work(slot, i);
                } catch (...) {
                    errors[group] = std::current_exception();
                }
            });
            for (const std::exception_ptr& error : errors) {
                if (error)
                    std::rethrow_exception(error);
            }
        }
        if (afterBatch)
            afterBatch(batchStart, batchEnd);
        batchStart = batchEnd;
    }
}

ZipWorkerPool::SideWork::SideWork(ZipWorkerPool& pool, std::function<void()> work)
    : m_pool(pool), m_work(std::move(work))
{
    m_job = [this](unsigned, std::size_t) {
        try {
            m_work();
        } catch (...) {
            m_error = std::current_exception();
        }
    };
    m_run = std::make_unique<Run>(m_job, 1, 1);
    // A child of fork() has no workers: finish() does the work.
    if (!forkedChild.load(std::memory_order_relaxed))
        m_pool.post(*m_run, 1);
}

ZipWorkerPool::SideWork::~SideWork()
{
    if (!m_finished) {
        try {
            finish();
        } catch (...) {
        }
    }
}

void ZipWorkerPool::SideWork::finish()
{
    m_finished = true;
    if (forkedChild.load(std::memory_order_relaxed))
        m_job(0, 0);
    else
        m_pool.finish(*m_run);
    if (m_error)
        std::rethrow_exception(m_error);
}

} // namespace ZipEngine
