// The environment: the replacement of a saved file and local time, on the
// platform's own implementation.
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
        Velk::OS::CommitStep failedStep{};
        EXPECT_FALSE(replacement->commit(failedPath, failedStep)) << commitStepName(failedStep) << " " << failedPath;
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

namespace {

std::unique_ptr<Velk::OS::File> openIn(Velk::OS::Env& env, const std::string& path, Velk::OS::FileAccess access,
                                       Velk::OS::FileCreation creation)
{
    std::unique_ptr<Velk::OS::File> file;
    EXPECT_FALSE(env.openFile(path, access, creation, file)) << path;
    return file;
}

// Copies between two files the environment `env` opened: the system's own
// (copy_file_range on Linux) or wrapped ones (through memory).
void expectCopiesARangeAtThePosition(Velk::OS::Env& env)
{
    TempDir dir;
    std::string source;
    for (int i = 0; source.size() < (3u << 20); ++i)
        source += std::to_string(i) + ",";
    velk_test::writeFileBytes(dir.file("source.bin"), source);
    const auto from = openIn(env, dir.file("source.bin"), Velk::OS::FileAccess::read, Velk::OS::FileCreation::existing);
    const auto to = openIn(env, dir.file("copy.bin"), Velk::OS::FileAccess::write,
                           Velk::OS::FileCreation::createOrTruncate);
    ASSERT_TRUE(from && to);
    ASSERT_FALSE(to->write("head", 4));
    // More than one piece of the copy through memory, from an odd offset.
    const std::uint64_t offset = 12345;
    const std::uint64_t count = source.size() - offset - 7;
    ASSERT_FALSE(to->copyFrom(*from, offset, count));
    ASSERT_FALSE(to->write("tail", 4));
    // A source that ends before the range does is an error.
    EXPECT_TRUE(to->copyFrom(*from, source.size() - 3, 10));
    ASSERT_FALSE(to->close());
    const std::string copied = velk_test::readFileBytes(dir.file("copy.bin"));
    ASSERT_GE(copied.size(), 8 + count);
    EXPECT_TRUE(copied.substr(0, 4 + count + 4) == "head" + source.substr(offset, count) + "tail");
}

} // namespace

TEST(Env, FilesCopyARangeOfAnotherAtTheirPosition)
{
    expectCopiesARangeAtThePosition(Velk::OS::defaultEnv());
    velk_test::FaultInjectingEnv wrapped;
    expectCopiesARangeAtThePosition(wrapped);
}
