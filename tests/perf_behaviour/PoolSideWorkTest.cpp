// Side work on the codec pool: a worker does it while the caller goes on
// (with runs of its own on the same pool), finish() waits for it and
// rethrows what it threw, and it is done even when finish() comes before
// any worker took it.
#include "engine/core/ZipWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using ZipEngine::WorkSlicing;
using ZipEngine::ZipWorkerPool;

constexpr WorkSlicing kSmallGroups{~std::uint64_t{0}, ~std::size_t{0}, 1, 1};

TEST(PoolSideWork, AWorkerDoesItWhileTheCallerRunsWorkOfItsOwn)
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::thread::id sideThread;
    ZipWorkerPool::SideWork side(ZipWorkerPool::shared(), [&] {
        sideThread = std::this_thread::get_id();
        started = true;
        // Held until the caller has seen it run: the two overlap.
        while (!release)
            std::this_thread::yield();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(started.load()) << "no worker took the side work";
    EXPECT_NE(sideThread, std::this_thread::get_id());

    // A run of the caller's own meanwhile, on the other workers.
    std::vector<std::atomic<int>> done(64);
    ZipWorkerPool::shared().runSliced(
        4, done.size(), kSmallGroups, [](std::size_t) { return 1; },
        [&](unsigned, std::size_t i) { ++done[i]; }, {});
    for (const std::atomic<int>& count : done)
        EXPECT_EQ(count.load(), 1);
    release = true;
    side.finish();
}

TEST(PoolSideWork, FinishRethrowsWhatTheWorkThrew)
{
    ZipWorkerPool::SideWork side(ZipWorkerPool::shared(), [] { throw std::runtime_error("side work failed"); });
    EXPECT_THROW(side.finish(), std::runtime_error);
}

TEST(PoolSideWork, EveryPieceIsDoneOnceWhenFinishComesAtOnce)
{
    // Finished right away, before a worker may have woken: the caller does
    // the ones no worker took; each is done exactly once.
    std::vector<std::atomic<int>> done(200);
    for (std::atomic<int>& count : done) {
        ZipWorkerPool::SideWork side(ZipWorkerPool::shared(), [&count] { ++count; });
        side.finish();
    }
    for (const std::atomic<int>& count : done)
        EXPECT_EQ(count.load(), 1);
}

TEST(PoolSideWork, TheDestructorWaitsForWorkNotFinished)
{
    std::atomic<int> done{0};
    {
        ZipWorkerPool::SideWork side(ZipWorkerPool::shared(), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++done;
        });
    }
    EXPECT_EQ(done.load(), 1);
}

} // namespace
