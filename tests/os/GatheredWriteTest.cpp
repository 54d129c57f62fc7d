// Gathered writes: runs of bytes lying apart in memory written in order, by
// the loop over partial writes and by the environment's files.
#include "platform/os/Env.h"
#include "platform/os/GatheredWrite.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Velk::OS::ByteRun;

// Runs over `texts`, the empty ones included.
std::vector<ByteRun> runsOf(const std::vector<std::string>& texts)
{
    std::vector<ByteRun> runs;
    for (const std::string& text : texts)
        runs.push_back({text.data(), text.size()});
    return runs;
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string all;
    for (const std::string& text : texts)
        all += text;
    return all;
}

// Texts of every length from 0 to 40, so that partial writes end inside
// runs, at their ends and on empty ones.
std::vector<std::string> mixedTexts(std::size_t count)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i)
        texts.push_back(std::string(i % 41, static_cast<char>('a' + i % 26)));
    return texts;
}

} // namespace

TEST(GatheredWrite, PartialWritesResumeWhereTheyStopped)
{
    const std::vector<std::string> texts = mixedTexts(200);
    const std::vector<ByteRun> runs = runsOf(texts);
    struct Case
    {
        std::uint64_t mostPerStep;
        std::size_t maxRuns;
    };
    for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{7, 5}, Case{40, 3}, Case{100000, 16}, Case{100000, 1024}}) {
        SCOPED_TRACE("at most " + std::to_string(c.mostPerStep) + " bytes, " + std::to_string(c.maxRuns) + " runs");
        std::string out;
        const std::error_code error = Velk::OS::writeAllGathered(
            runs.data(), runs.size(), c.maxRuns, [&](const ByteRun* given, std::size_t count, std::uint64_t& written) {
                EXPECT_GE(count, 1u);
                EXPECT_LE(count, c.maxRuns);
                written = 0;
                for (std::size_t i = 0; i < count && written < c.mostPerStep; ++i) {
                    EXPECT_NE(given[i].size, 0u);
                    const auto take = std::min(given[i].size, c.mostPerStep - written);
                    out.append(static_cast<const char*>(given[i].data), take);
                    written += take;
                }
                return std::error_code();
            });
        EXPECT_FALSE(error);
        EXPECT_TRUE(out == joined(texts));
    }
}

TEST(GatheredWrite, AStepThatFailsOrWritesNothingEndsTheWrite)
{
    const std::vector<std::string> texts{"abc", "", "defg"};
    const std::vector<ByteRun> runs = runsOf(texts);
    struct Case
    {
        const char* name;
        std::error_code stepError;
        std::uint64_t written;
        std::errc expected;
    };
    const std::error_code ioError = std::make_error_code(std::errc::io_error);
    for (const Case& c : {Case{"failure", ioError, 0, std::errc::io_error},
                          Case{"nothing written", {}, 0, std::errc::no_space_on_device},
                          Case{"more written than given", {}, 8, std::errc::io_error}}) {
        SCOPED_TRACE(c.name);
        int steps = 0;
        const std::error_code error = Velk::OS::writeAllGathered(
            runs.data(), runs.size(), 8, [&](const ByteRun*, std::size_t, std::uint64_t& written) {
                ++steps;
                written = c.written;
                return c.stepError;
            });
        EXPECT_EQ(error, std::make_error_code(c.expected));
        EXPECT_EQ(steps, 1);
    }
    // Nothing to write takes no step at all.
    const std::vector<std::string> empty{"", ""};
    const std::vector<ByteRun> emptyRuns = runsOf(empty);
    EXPECT_FALSE(Velk::OS::writeAllGathered(emptyRuns.data(), emptyRuns.size(), 8,
                                            [](const ByteRun*, std::size_t, std::uint64_t&) {
                                                ADD_FAILURE() << "a step for nothing";
                                                return std::error_code();
                                            }));
}

namespace {

// Writes more runs than one system call takes, between two plain writes,
// into a file `env` opens; gives what the file holds.
std::string writtenGathered(Velk::OS::Env& env, const std::string& path, const std::vector<std::string>& texts,
                            std::error_code& gatherError)
{
    std::unique_ptr<Velk::OS::File> file;
    EXPECT_FALSE(env.openFile(path, Velk::OS::FileAccess::write, Velk::OS::FileCreation::createOrTruncate, file));
    if (!file)
        return {};
    EXPECT_FALSE(file->write("head", 4));
    const std::vector<ByteRun> runs = runsOf(texts);
    gatherError = file->writeGathered(runs.data(), runs.size());
    EXPECT_FALSE(file->write("tail", 4));
    EXPECT_FALSE(file->close());
    return velk_test::readFileBytes(path);
}

} // namespace

TEST(GatheredWrite, FilesWriteEveryRunInOrder)
{
    velk_test::TempDir dir;
    // More runs than IOV_MAX, and one larger than the others together.
    std::vector<std::string> texts = mixedTexts(3000);
    texts.insert(texts.begin() + 1500, std::string(3u << 20, 'x'));
    std::error_code error;
    EXPECT_TRUE(writtenGathered(Velk::OS::defaultEnv(), dir.file("plain.bin"), texts, error) ==
                "head" + joined(texts) + "tail");
    EXPECT_FALSE(error);

    velk_test::FaultInjectingEnv wrapped;
    EXPECT_TRUE(writtenGathered(wrapped, dir.file("wrapped.bin"), texts, error) == "head" + joined(texts) + "tail");
    EXPECT_FALSE(error);
}

TEST(GatheredWrite, AFailedGatheredWriteWritesNoneOfItsRuns)
{
    velk_test::TempDir dir;
    velk_test::FaultInjectingEnv env;
    env.failWrite(1, std::make_error_code(std::errc::no_space_on_device));
    std::error_code error;
    const std::string written = writtenGathered(env, dir.file("failed.bin"), mixedTexts(50), error);
    EXPECT_EQ(error, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(written, "headtail");
}

namespace {

// A file in memory without a gathered write of its own: it keeps what each
// write gives.
class WriteRecordingFile final : public Velk::OS::File
{
public:
    std::vector<std::string> writes;
    std::string failAtWrite; // a write whose bytes start so fails

    std::error_code read(void*, std::uint64_t, std::uint64_t& moved) override
    {
        moved = 0;
        return {};
    }
    std::error_code readAt(std::uint64_t, void*, std::uint64_t, std::uint64_t& moved) const override
    {
        moved = 0;
        return {};
    }
    std::error_code write(const void* buffer, std::uint64_t count) override
    {
        std::string bytes(static_cast<const char*>(buffer), count);
        if (!failAtWrite.empty() && bytes.starts_with(failAtWrite))
            return std::make_error_code(std::errc::io_error);
        writes.push_back(std::move(bytes));
        return {};
    }
    std::error_code seek(std::int64_t, Velk::OS::SeekOrigin, std::uint64_t& position) override
    {
        position = 0;
        return {};
    }
    std::error_code position(std::uint64_t& position) const override
    {
        position = 0;
        return {};
    }
    std::error_code size(std::uint64_t& size) const override
    {
        size = 0;
        return {};
    }
    std::error_code truncate(std::uint64_t) override { return {}; }
    std::error_code sync() override { return {}; }
    std::error_code close() override { return {}; }
};

} // namespace

TEST(GatheredWrite, WithoutTheSystemsOwnSmallRunsAreCopiedTogether)
{
    // Small runs, one larger than the pieces they are copied into, more
    // small runs.
    std::vector<std::string> texts = mixedTexts(1000);
    const std::string large(3u << 20, 'L');
    texts.insert(texts.begin() + 500, large);
    const std::vector<ByteRun> runs = runsOf(texts);
    WriteRecordingFile file;
    ASSERT_FALSE(file.writeGathered(runs.data(), runs.size()));
    std::string all;
    for (const std::string& written : file.writes) {
        EXPECT_LE(written.size(), std::max<std::size_t>(1u << 20, large.size()));
        all += written;
    }
    EXPECT_TRUE(all == joined(texts));
    // The small runs before and after the large one, one write each; the
    // large run by itself.
    ASSERT_EQ(file.writes.size(), 3u);
    EXPECT_TRUE(file.writes[1] == large);

    // A write that fails ends the gathered write with its error.
    WriteRecordingFile failing;
    failing.failAtWrite = "LLLL";
    EXPECT_EQ(failing.writeGathered(runs.data(), runs.size()), std::make_error_code(std::errc::io_error));
    EXPECT_EQ(failing.writes.size(), 1u);
}
