// The writer's own rules: ZIP64 by entry count, replacing entries, sources
// other than in-memory files, refused requests and failed writes.
#include "engine/core/ZipArchiveWriter.h"
#include "engine/core/ZipRecords.h"
#include "engine/facade/ZipFile.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/engine_write/WrittenArchive.h"
#include "tests/fixtures/TempDir.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using enginewrite::EntrySpec;

std::uint32_t load32At(const std::string& bytes, std::size_t at)
{
    // No bounds check: four bytes must be available from `at`.
    return ZipEngine::Format::load32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

std::uint16_t load16At(const std::string& bytes, std::size_t at)
{
    return ZipEngine::Format::load16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

struct CountCase
{
    const char* name;
    // Above 65000 in each case, since the test looks at entry 65000.
    std::uint64_t entries;
    bool zip64;
};

class WriterEntryCount : public ::testing::TestWithParam<CountCase>
{
};

TEST_P(WriterEntryCount, Zip64EndRecordsOnlyWhenTheCountNeedsThem)
{
    const CountCase& c = GetParam();
    std::vector<EntrySpec> entries;
    // One entry in a thousand holds its own index as text and the others are empty, which keeps
    // the archive small. Entry 65000 thus holds the five bytes "65000" checked below.
    for (std::uint64_t i = 0; i < c.entries; ++i)
        entries.push_back({"many/" + std::to_string(i), i % 1000 == 0 ? std::to_string(i) : std::string()});
    const std::string bytes = enginewrite::writeArchive(entries);

    // The end record closes the file; a ZIP64 locator sits right before it.
    const std::size_t end = bytes.size() - ZipEngine::Format::kEndOfCentralDirSize;
    ASSERT_EQ(load32At(bytes, end), ZipEngine::Format::kEndOfCentralDirSignature);
    const std::size_t locator = end - ZipEngine::Format::kZip64LocatorSize;
    // Compared as a bool, so it fails both when the locator is missing and when it appears without
    // need.
    EXPECT_EQ(load32At(bytes, locator) == ZipEngine::Format::kZip64LocatorSignature, c.zip64);
    // Offset 10 of the end record is the 16-bit total entry count. 65534 still fits, but 65535 is
    // 0xFFFF, the very marker that sends readers to the ZIP64 record, so that count already needs
    // ZIP64.
    EXPECT_EQ(load16At(bytes, end + 10), c.zip64 ? 0xFFFFu : c.entries);

    velk_test::TempDir dir;
    const std::string path = dir.file("many.zip");
    velk_test::writeFileBytes(path, bytes);
    const enginewrite::PythonListing listing = enginewrite::listWithPython(path, enginewrite::PythonCheck::eTestOnly);
    EXPECT_TRUE(listing.testzipOk);
    ASSERT_EQ(listing.entries.size(), c.entries);
    EXPECT_EQ(listing.entries.back().name, entries.back().name);
    EXPECT_EQ(listing.entries[65000].fileSize, 5u);
    EXPECT_EQ(listing.entries[65000].crc, enginewrite::crc32Of("65000"));
    const auto unzip = enginewrite::runCommand("unzip -t -qq " + enginewrite::shellQuoted(path));
    // Cut short, since a failure could otherwise print a line for each of the many entries.
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output.substr(0, 2000);
    const auto sevenZip = enginewrite::runCommand("7z t -bd " + enginewrite::shellQuoted(path));
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterEntryCount,
                         ::testing::Values(CountCase{"fitsSixteenBits", 65534, false},
                                           CountCase{"countIsTheMarker", 65535, true},
                                           CountCase{"beyondSixteenBits", 70000, true}),
                         enginewrite::CaseName());

TEST(Writer, ReplacingAnEntryLeavesOneEntryOfThatName)
{
    // The third entry takes the place of the first and keeps its position, so the archive lists a,
    // b, c. Index 17 is past the two entries present at that point, so c.txt is appended.
    const std::vector<EntrySpec> entries = {
        {"a.txt", "first a"},
        {"b.txt", "b"},
        {"a.txt", "second a, longer", -1, 0}, // replaces entry 0
        {"c.txt", "c", -1, 17},               // no entry 17 yet: added
    };
    velk_test::TempDir dir;
    const std::string path = dir.file("replaced.zip");
    velk_test::writeFileBytes(path, enginewrite::writeArchive(entries));

    const enginewrite::PythonListing listing = enginewrite::listWithPython(path);
    EXPECT_TRUE(listing.testzipOk);
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[0].name, "a.txt");
    EXPECT_EQ(listing.entries[0].contentHex, enginewrite::toHex("second a, longer"));
    EXPECT_EQ(listing.entries[1].name, "b.txt");
    EXPECT_EQ(listing.entries[2].name, "c.txt");
    const auto unzip = enginewrite::runCommand("unzip -t -qq " + enginewrite::shellQuoted(path));
    EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
}

TEST(Writer, HeadersDescribeWhatWasWritten)
{
    CZipMemFile out(Velk::OS::defaultEnv());
    // Works on the writer directly and never calls finish(), so the output holds local headers and
    // data only, which the exact length at the end relies on.
    ZipEngine::ZipArchiveWriter writer(Velk::OS::defaultEnv(), out);
    const std::string text = enginewrite::compressibleBytes(10000);
    CZipMemFile first(Velk::OS::defaultEnv());
    first.Write(text.data(), text.size());
    writer.addFile(CZipAddNewFileInfo(first, L"dir\\text.txt"));
    CZipMemFile second(Velk::OS::defaultEnv());
    second.Write("xy", 2);
    writer.addFile(CZipAddNewFileInfo(second, L"xy"));

    ASSERT_EQ(writer.count(), 2u);
    // An index equal to the count gives null rather than an exception.
    EXPECT_EQ(writer.entry(2), nullptr);
    const ZipEngine::EntryRecord& a = *writer.entry(0);
    EXPECT_EQ(a.packageName(), L"dir\\text.txt");
    // The stored name uses forward slashes, while packageName() gives the backslash form back.
    EXPECT_EQ(a.rawName, "dir/text.txt");
    EXPECT_EQ(a.method, ZipEngine::Format::kMethodDeflate);
    EXPECT_EQ(a.uncompressedSize, text.size());
    EXPECT_LT(a.compressedSize, text.size());
    EXPECT_EQ(a.crc32, enginewrite::crc32Of(text));
    EXPECT_EQ(a.localHeaderOffset, 0u);
    const ZipEngine::EntryRecord& b = *writer.entry(1);
    // Two bytes cannot get smaller by deflating, so they are stored.
    EXPECT_EQ(b.method, ZipEngine::Format::kMethodStored);
    // The second local header follows the first entry's header and data.
    const std::uint64_t firstRecord = ZipEngine::Format::kLocalHeaderSize + a.rawName.size() + 9 + a.compressedSize;
    // The 9 is the timestamp extra field: 4 bytes of tag and length plus 5 of content. With a
    // 30-byte header and a 12-byte name, the second header starts at 51 plus the compressed size.
    EXPECT_EQ(b.localHeaderOffset, firstRecord);
    // The second record adds its header, a 2-byte name, the 9-byte extra field and 2 bytes of
    // data.
    EXPECT_EQ(out.GetLength(), firstRecord + ZipEngine::Format::kLocalHeaderSize + 2 + 9 + 2);
}

TEST(Writer, TakesTheWholeSourceWhateverItsPositionAndKind)
{
    velk_test::TempDir dir;
    const std::string diskBytes = enginewrite::incompressibleBytes(300000);
    velk_test::writeFileBytes(dir.file("source.bin"), diskBytes);
    CZipFile disk(Velk::OS::defaultEnv(), dir.wideFile("source.bin").c_str(), CZipFile::modeRead);
    // Moved off the start, so a writer reading from the current position would lose the first 1000
    // bytes and fail the size and CRC checks.
    disk.Seek(1000, CZipAbstractFile::begin);

    CZipMemFile memory(Velk::OS::defaultEnv());
    memory.Write("whole content", 13);
    memory.Seek(5, CZipAbstractFile::begin);

    CZipFile out(Velk::OS::defaultEnv(), dir.wideFile("out.zip").c_str(), CZipFile::modeCreate | CZipFile::modeWrite);
    ZipEngine::ZipArchiveWriter writer(Velk::OS::defaultEnv(), out);
    writer.addFile(CZipAddNewFileInfo(disk, L"from-disk.bin"));
    writer.addFile(CZipAddNewFileInfo(memory, L"from-memory.txt"));
    writer.finish();
    // The order matters: finish() writes the closing records, and the file is closed before Python
    // opens it by path.
    out.Close();
    EXPECT_EQ(memory.GetPosition(), 5u); // the source is read, not moved

    const enginewrite::PythonListing listing = enginewrite::listWithPython(dir.file("out.zip"));
    EXPECT_TRUE(listing.testzipOk);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].fileSize, diskBytes.size());
    EXPECT_EQ(listing.entries[0].contentCrc, enginewrite::crc32Of(diskBytes));
    EXPECT_EQ(listing.entries[1].contentHex, enginewrite::toHex("whole content"));
}

struct RefusedCase
{
    const char* name;
    std::wstring entryName;
    int level;
    CZipException::ECause cause;
};

class WriterRefuses : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(WriterRefuses, BeforeWritingAnything)
{
    const RefusedCase& c = GetParam();
    CZipMemFile out(Velk::OS::defaultEnv());
    ZipEngine::ZipArchiveWriter writer(Velk::OS::defaultEnv(), out);
    CZipMemFile content(Velk::OS::defaultEnv());
    content.Write("data", 4);
    // The name belongs to the test parameter, which outlives the call.
    CZipAddNewFileInfo info(content, c.entryName.c_str());
    info.m_compressionLevel = c.level;
    try {
        writer.addFile(info);
        // Returns from the test at once, so the checks below run only after a refusal.
        FAIL() << "accepted";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), c.cause);
    }
    // The request has to be checked before the local header goes out; otherwise a refused entry
    // would leave stray bytes in the archive.
    EXPECT_EQ(out.GetLength(), 0u);
    EXPECT_EQ(writer.count(), 0u);
    // The writer is still usable.
    writer.addFile(CZipAddNewFileInfo(content, L"fine"));
    // A refusal does not end the archive, unlike a failed write.
    EXPECT_NO_THROW(writer.finish());
    EXPECT_EQ(writer.count(), 1u);
}

// Names are limited by a 16-bit length field counted in UTF-8 bytes: 33000 characters fit, but at
// two bytes each they make 66000, over 65535. Levels 13 and -2 lie just outside the range from -1,
// the default, to 12. Each case breaks one rule only, so the cause is unambiguous.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterRefuses,
    ::testing::Values(RefusedCase{"emptyName", L"", -1, CZipException::eInvalidArgument},
                      RefusedCase{"nameTooLong", std::wstring(70000, L'n'), -1, CZipException::eTooLarge},
                      RefusedCase{"nameTooLongInUtf8", std::wstring(33000, L'\u00e9'), -1, CZipException::eTooLarge},
                      RefusedCase{"levelTooHigh", L"x", 13, CZipException::eInvalidArgument},
                      RefusedCase{"levelBelowDefault", L"x", -2, CZipException::eInvalidArgument}),
    enginewrite::CaseName());

TEST(Writer, NothingMoreAfterFinish)
{
    CZipMemFile out(Velk::OS::defaultEnv());
    ZipEngine::ZipArchiveWriter writer(Velk::OS::defaultEnv(), out);
    writer.finish();
    // An archive without entries is just the end record.
    EXPECT_EQ(out.GetLength(), ZipEngine::Format::kEndOfCentralDirSize);
    CZipMemFile content(Velk::OS::defaultEnv());
    EXPECT_THROW(writer.addFile(CZipAddNewFileInfo(content, L"late")), CZipException);
    ZipEngine::EntryRecord folder;
    // The trailing backslash makes this a folder name, so the late call is refused for coming
    // after finish() and not for its name.
    folder.setName(L"late\\");
    EXPECT_THROW(writer.addEmptyEntry(folder), CZipException);
    EXPECT_THROW(writer.finish(), CZipException);
    // None of the three refused calls may add a byte after the end record.
    EXPECT_EQ(out.GetLength(), ZipEngine::Format::kEndOfCentralDirSize);
}

TEST(Writer, AFailedWriteEndsTheArchive)
{
    // Foreign bytes cannot grow: the output fills up part-way through.
    unsigned char room[64] = {};
    CZipMemFile out(Velk::OS::defaultEnv(), room, sizeof room);
    // Empties the file but leaves the 64 bytes as room to write into.
    out.SetLength(0);
    ZipEngine::ZipArchiveWriter writer(Velk::OS::defaultEnv(), out);
    CZipMemFile content(Velk::OS::defaultEnv());
    // Noise cannot be deflated to fit: the record needs 30 + 11 + 9 + 100 = 150 bytes, more than
    // the 64 available.
    const std::string data = enginewrite::incompressibleBytes(100);
    content.Write(data.data(), data.size());
    EXPECT_THROW(writer.addFile(CZipAddNewFileInfo(content, L"too-big.bin")), CZipException);
    // An entry is counted only once it has been written in full.
    EXPECT_EQ(writer.count(), 0u);
    CZipMemFile small(Velk::OS::defaultEnv());
    try {
        // An empty entry named "small" would need only 30 + 5 + 9 = 44 bytes, so it is the earlier
        // failure that refuses it, not the size of the room.
        writer.addFile(CZipAddNewFileInfo(small, L"small"));
        FAIL() << "accepted an entry after a failed write";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), CZipException::eInvalidArgument);
    }
    // Finishing must fail too, or a damaged output would pass for a complete archive.
    EXPECT_THROW(writer.finish(), CZipException);
}

} // namespace
