// The environment: which one is current, the replacement of a saved file
// and local time, on the platform's own implementation.
#include "Env.h"
#include "FaultInjectingEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using velk_test::TempDir;

std::vector<std::string> namesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    return names;
}

std::unique_ptr<Velk::OS::Replacement> begin(const std::string& target)
{
    std::unique_ptr<Velk::OS::Replacement> replacement;
    std::string failedPath;
    EXPECT_FALSE(Velk::OS::defaultEnv().beginReplacement(target, replacement, failedPath)) << failedPath;
    return replacement;
}

TEST(Env, ScopedEnvironmentsNestAndRestoreTheOneBefore)
{
    Velk::OS::Env& platform = Velk::OS::defaultEnv();
    EXPECT_EQ(&Velk::OS::currentEnv(), &platform);
    velk_test::FaultInjectingEnv outer;
    {
        const Velk::OS::ScopedEnv installedOuter(outer);
        EXPECT_EQ(&Velk::OS::currentEnv(), &outer);
        velk_test::FaultInjectingEnv inner;
        {
            const Velk::OS::ScopedEnv installedInner(inner);
            EXPECT_EQ(&Velk::OS::currentEnv(), &inner);
        }
        EXPECT_EQ(&Velk::OS::currentEnv(), &outer);
    }
    EXPECT_EQ(&Velk::OS::currentEnv(), &platform);
}

TEST(Env, AReplacementNotCommittedLeavesOnlyTheTarget)
{
    TempDir dir;
    const std::string target = dir.file("target.bin");
    velk_test::writeFileBytes(target, "old");
    {
        const auto replacement = begin(target);
        ASSERT_NE(replacement, nullptr);
        EXPECT_FALSE(replacement->file().write("new", 3));
        EXPECT_EQ(namesIn(dir.path()).size(), 2u); // the new file lies beside the target
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(velk_test::readFileBytes(target), "old");
}

TEST(Env, ACommittedReplacementTakesTheTargetsPlace)
{
    TempDir dir;
    const std::string target = dir.file("target.bin");
    velk_test::writeFileBytes(target, "old");
#if !defined(_WIN32)
    std::filesystem::permissions(target, std::filesystem::perms(0640));
#endif
    {
        const auto replacement = begin(target);
        ASSERT_NE(replacement, nullptr);
        EXPECT_FALSE(replacement->file().write("new content", 11));
        std::string failedPath;
        EXPECT_FALSE(replacement->commit(failedPath)) << failedPath;
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"target.bin"});
    EXPECT_EQ(velk_test::readFileBytes(target), "new content");
#if !defined(_WIN32)
    // Windows files have no permission bits to carry over.
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
#endif
}

TEST(Env, AReplacementInAMissingFolderNamesThePathItCouldNotCreate)
{
    TempDir dir;
    std::unique_ptr<Velk::OS::Replacement> replacement;
    std::string failedPath;
    const std::error_code error =
        Velk::OS::defaultEnv().beginReplacement(dir.file("missing/target.bin"), replacement, failedPath);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_EQ(failedPath.rfind(dir.file("missing/"), 0), 0u) << failedPath;
}

TEST(Env, LocalTimeConvertsBothWays)
{
    Velk::OS::Env& env = Velk::OS::defaultEnv();
    // 1980-01-02, 2001-09-09, 2038-01-19 (the last 32-bit second but one)
    // and 2100-01-01.
    for (const std::int64_t seconds : {std::int64_t{315619200}, std::int64_t{1000000000}, std::int64_t{2147483646},
                                       std::int64_t{4102444800}}) {
        Velk::OS::LocalTime local;
        ASSERT_TRUE(env.localTime(seconds, local)) << seconds;
        EXPECT_GE(local.year, 1980);
        EXPECT_GE(local.month, 1);
        EXPECT_LE(local.month, 12);
        EXPECT_EQ(env.posixSecondsOfLocal(local), seconds);
    }
    EXPECT_GT(env.currentTime(), std::int64_t{1700000000}); // later than November 2023
}

} // namespace
