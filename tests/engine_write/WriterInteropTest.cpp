// Archives the writer makes, read back by real ZIP tools: Python's zipfile
// (every field), Info-ZIP unzip, 7-Zip and bsdtar.
#include "tests/engine_write/InteropTools.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/engine_write/WrittenArchive.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

using enginewrite::EntrySpec;
using enginewrite::PythonEntry;

// The method numbers are spelled out as the ZIP format defines them, so the expectations do not
// lean on the engine's own constants.
constexpr std::uint32_t kStored = 0;
constexpr std::uint32_t kDeflated = 8;

struct WriteCase
{
    const char* name;
    std::vector<EntrySpec> entries;
    // Runs parallel to entries and must have the same length; the test asserts this before
    // indexing.
    std::vector<std::uint32_t> methods; // expected per entry
};

bool isPlainAscii(const std::string& text)
{
    // Unsigned, because a plain char may be signed and would then never reach 0x80.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// The DOS time Python shows: local time, seconds rounded down to even.
std::string localDosTime(std::int64_t posixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(posixSeconds);
    std::tm local{};
    // Uses the process's time zone, so the Python run has to share it for the strings to match.
    localtime_r(&t, &local);
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + "-" + std::to_string(local.tm_hour) + "-" + std::to_string(local.tm_min) +
           "-" + std::to_string(local.tm_sec / 2 * 2);
}

// The extended-timestamp extra field the writer adds: tag 0x5455, five
// bytes, flag 1 and the time, little-endian.
std::string timestampExtraHex(std::int64_t posixSeconds)
{
    // Built from a list of characters because a string literal would end at the zero byte. The tag
    // 0x5455 becomes 55 54 and the length 5 becomes 05 00.
    std::string bytes = {'\x55', '\x54', '\x05', '\x00', '\x01'};
    // Lowest byte first: 1700000000 is 0x6553F100, so 00 F1 53 65 is appended and the whole field
    // is 9 bytes.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(posixSeconds) >> (8 * i)));
    return enginewrite::toHex(bytes);
}

void expectEntry(const PythonEntry& got, const EntrySpec& spec, std::uint32_t method)
{
    // Needs a non-empty name; the trailing slash alone decides which expectations for folders
    // apply.
    const bool folder = spec.name.back() == '/';
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(got.name, spec.name);
    EXPECT_EQ(got.isDir, folder);
    EXPECT_EQ(got.fileSize, spec.data.size());
    EXPECT_EQ(got.crc, enginewrite::crc32Of(spec.data));
    EXPECT_EQ(got.contentCrc, got.crc);
    // Larger contents are checked through the size and CRC alone.
    if (spec.data.size() <= 256) {
        EXPECT_EQ(got.contentHex, enginewrite::toHex(spec.data));
    }
    EXPECT_EQ(got.compressType, method);
    // Deflate is expected only where it makes the data strictly smaller; stored data keeps its
    // exact size.
    if (method == kDeflated) {
        EXPECT_LT(got.compressSize, spec.data.size());
    } else {
        EXPECT_EQ(got.compressSize, spec.data.size());
    }
    EXPECT_EQ((got.flagBits & 0x0800) != 0, !isPlainAscii(spec.name)); // UTF-8 only when needed
    EXPECT_EQ(got.flagBits & 0x0008, 0u);                               // no data descriptor
    // The upper 16 bits hold the Unix mode, directory 0755 or regular file 0644, and the low bits
    // the DOS attributes, where 0x10 marks a directory.
    EXPECT_EQ(got.externalAttr, folder ? (040755u << 16) | 0x10 : 0100644u << 16);
    // Host number 3 is Unix, matching the zipUnix setting in addEntries. The two versions below
    // are in tenths: 6.3 and 2.0.
    EXPECT_EQ(got.createSystem, 3u);
    EXPECT_EQ(got.createVersion, 63u);
    EXPECT_EQ(got.extractVersion, 20u);
    EXPECT_EQ(got.extraHex, timestampExtraHex(enginewrite::kFixedModTime));
    EXPECT_EQ(got.dateTime, localDosTime(enginewrite::kFixedModTime));
}

void expectOtherToolsAccept(const std::string& path, const std::vector<EntrySpec>& entries)
{
    const std::string quoted = enginewrite::shellQuoted(path);
    const auto unzip = enginewrite::runCommand("unzip -t -qq " + quoted);
    if (entries.empty()) {
        // unzip's warning status for an archive without entries.
        EXPECT_EQ(unzip.exitCode, 1) << unzip.output;
        EXPECT_NE(unzip.output.find("zipfile is empty"), std::string::npos) << unzip.output;
    } else {
        EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
    }
    const auto sevenZip = enginewrite::runCommand("7z t -bd " + quoted);
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
    // The UTF-8 locale applies to this command alone and lets bsdtar print names outside ASCII as
    // they are, so the comparison below works byte for byte.
    const auto bsdtar = enginewrite::runCommand("LC_ALL=C.UTF-8 bsdtar -tf " + quoted);
    EXPECT_EQ(bsdtar.exitCode, 0) << bsdtar.output;
    std::string expectedNames;
    for (const EntrySpec& spec : entries)
        expectedNames += spec.name + "\n";
    // One name per line, so this checks the order of the entries as well as their names.
    EXPECT_EQ(bsdtar.output, expectedNames);
}

class WriterInterop : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(WriterInterop, ToolsReadBackEveryEntry)
{
    const WriteCase& c = GetParam();
    // Owns the directory the archive lies in, so it has to live until the last tool has run.
    velk_test::TempDir dir;
    const std::string path = dir.file("written.zip");
    velk_test::writeFileBytes(path, enginewrite::writeArchive(c.entries));

    const enginewrite::PythonListing listing = enginewrite::listWithPython(path);
    EXPECT_TRUE(listing.testzipOk);
    // Both size checks are asserts because the loop below indexes three lists with one counter.
    ASSERT_EQ(listing.entries.size(), c.entries.size());
    ASSERT_EQ(c.methods.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i)
        expectEntry(listing.entries[i], c.entries[i], c.methods[i]);
    expectOtherToolsAccept(path, c.entries);
}

const std::string kCompressible = enginewrite::compressibleBytes(1 << 20);
const std::string kIncompressible = enginewrite::incompressibleBytes(64 << 10);

// Stored is expected for empty, tiny and noise data and for level 0, deflated for the repeated
// text at other levels. One literal is split after \xBC because the following "be" would be read
// as more hex digits. In nonAsciiNames, plain.txt shows that the UTF-8 flag is set per entry.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterInterop,
    ::testing::Values(
        WriteCase{"noEntries", {}, {}},
        WriteCase{"emptyFile", {{"empty.bin", ""}}, {kStored}},
        WriteCase{"oneByte", {{"one.bin", "x"}}, {kStored}},
        WriteCase{"incompressible", {{"noise.bin", kIncompressible}}, {kStored}},
        WriteCase{"compressible", {{"text.txt", kCompressible}}, {kDeflated}},
        WriteCase{"storedOnRequest", {{"text.txt", kCompressible, 0}}, {kStored}},
        WriteCase{"fastestAndSmallestLevels",
                  {{"fast.txt", kCompressible, 1}, {"small.txt", kCompressible, 12}},
                  {kDeflated, kDeflated}},
        WriteCase{"nonAsciiNames",
                  {{"caf\xC3\xA9/", ""}, {"caf\xC3\xA9/\xC3\xBC" "ber.txt", "gr\xC3\xBC\xC3\x9F"}, {"plain.txt", "p"}},
                  {kStored, kStored, kStored}},
        WriteCase{"astralPlaneNames",
                  {{"\xF0\x9F\x93\xA6/", ""}, {"\xF0\x9F\x93\xA6/\xF0\x9D\x84\x9E.txt", kCompressible}},
                  {kStored, kDeflated}},
        WriteCase{"folders",
                  {{"a/", ""}, {"a/b/", ""}, {"empty/", ""}, {"a/b/c.txt", "deep"}, {"a/top.txt", kIncompressible}},
                  {kStored, kStored, kStored, kStored, kStored}}),
    enginewrite::CaseName());

} // namespace
