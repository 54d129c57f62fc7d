// The environment: the replacement of a saved file and local time, on the
// platform's own implementation.
#include "platform/os/Env.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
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

#ifndef _WIN32
// Sets TZ for one test and puts the one before back.
class ZoneForTest
{
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        set(zone);
    }
    ~ZoneForTest() { set(m_before ? m_before->c_str() : nullptr); }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

    static void set(const char* zone)
    {
        if (zone)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_before;
};

std::time_t mktimeOf(const Velk::OS::LocalTime& local)
{
    std::tm parts = Velk::OS::brokenDownTimeOf(local);
    return std::mktime(&parts);
}

// The conversion remembers the last offset it found; whatever the order of
// the times and the zone, it gives what mktime gives.
TEST(Env, LocalTimeToPosixSecondsAgreesWithMktime)
{
    Velk::OS::Env& env = Velk::OS::defaultEnv();
    // Central European time, given by its rule (no zone file is read):
    // summer time from the last Sunday of March, 02:00, to the last Sunday
    // of October, 03:00.
    const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::vector<Velk::OS::LocalTime> times = {
        {2024, 1, 15, 12, 0, 0},  // winter
        {2024, 7, 15, 12, 0, 0},  // summer: another offset than the last
        {2024, 7, 15, 12, 0, 2},  // the same offset again
        {2024, 3, 31, 1, 59, 58}, // just before the clocks go forward
        {2024, 3, 31, 2, 30, 0},  // an hour that does not occur
        {2024, 3, 31, 3, 0, 0},   // just after
        {2024, 10, 27, 2, 30, 0}, // an hour that occurs twice
        {2024, 10, 27, 3, 0, 0},  // just after the clocks go back
        {2024, 2, 30, 10, 0, 0},  // out of range: 1 March
        {2024, 12, 31, 23, 59, 60},
        {1980, 1, 1, 0, 0, 0},
        {2107, 12, 31, 23, 59, 58},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Velk::OS::LocalTime& local : times) {
            const std::time_t expected = mktimeOf(local);
            EXPECT_EQ(env.posixSecondsOfLocal(local), static_cast<std::int64_t>(expected))
                << local.year << "-" << local.month << "-" << local.day << " " << local.hour << ":" << local.minute
                << ":" << local.second;
        }
    }
    // A change of TZ is seen at once, as mktime sees it, though the last
    // offset was found under the zone before and nobody called tzset.
    const Velk::OS::LocalTime noon{2024, 1, 15, 12, 0, 0};
    ASSERT_EQ(env.posixSecondsOfLocal(noon), 1705316400); // 11:00 UTC
    ::setenv("TZ", "UTC0", 1);
    EXPECT_EQ(env.posixSecondsOfLocal(noon), 1705320000);
}
#endif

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
