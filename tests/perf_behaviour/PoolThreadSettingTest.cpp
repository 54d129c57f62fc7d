// The number of codec threads: VELKARCHIVE_THREADS read once, at the first
// use, and the number a caller sets on the pool above it. Each test runs in
// a process of its own, so the first use is the test's.
#include "engine/core/ZipWorkerPool.h"
#include "tests/fixtures/ProcessEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using ZipEngine::ZipWorkerPool;

TEST(PoolThreadSetting, TheVariableIsReadOnceAtTheFirstUse)
{
    velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", "3");
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), 3u);
    // Changed after the first use: the number read then stands.
    velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", "5");
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), 3u);
    velk_test::removeEnvironmentVariable("VELKARCHIVE_THREADS");
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), 3u);
}

TEST(PoolThreadSetting, ASetNumberOverridesTheVariableUntilCleared)
{
    velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", "2");
    ZipWorkerPool::setThreads(7);
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), 7u);
    ZipWorkerPool::setThreads(ZipWorkerPool::kMaxThreads + 10);
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), ZipWorkerPool::kMaxThreads);
    ZipWorkerPool::setThreads(0);
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), 2u);
    velk_test::removeEnvironmentVariable("VELKARCHIVE_THREADS");
}

TEST(PoolThreadSetting, AnUnusableVariableGivesTheHardwaresNumber)
{
    velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", "4x");
    const unsigned hardware = std::clamp(std::thread::hardware_concurrency(), 1u, ZipWorkerPool::kMaxThreads);
    EXPECT_EQ(ZipWorkerPool::configuredThreads(), hardware);
    velk_test::removeEnvironmentVariable("VELKARCHIVE_THREADS");
}

} // namespace
