// The reader keeps the central directory's bytes and decodes an entry's
// record from them when asked: each decoded record carries what the archive
// recorded (ZIP64 sizes, the name as its encoding says, comment, extra
// fields, directory marks), and a fault of one entry, kept by entry, reaches
// that entry and no other.
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/ZipFixture.h"

#include "engine/core/ZipArchiveReader.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using velk_test::FixtureEntry;
using velk_test::ZipFixture;

// The fields of one entry's decoded record that a case expects.
struct ExpectedRecord
{
    // The name after decoding, with backslashes as separators and a trailing backslash for a
    // directory.
    std::wstring packageName;
    std::uint64_t size;
    std::string comment;
    // What the reader hands on, not what the fixture wrote: a Unicode path field, for one, serves
    // to find the name and is not reported here.
    std::string centralExtra;
    // Comes from the local header, so the whole record carries it while centralRecord leaves it
    // empty.
    std::string localExtra;
    bool isDirectory;
};

struct RecordCase
{
    // Ends up in the test's name, so it may hold letters, digits and underscores, and must be
    // unique in the list.
    const char* name;
    std::function<void(ZipFixture&)> build;
    // One element for each entry, in archive order; the test compares the number with the reader's
    // count before it uses an index.
    std::vector<ExpectedRecord> expected;
};

class ReaderRecord : public ::testing::TestWithParam<RecordCase>
{
};

// A reader over the fixture's bytes, keeping faulty entries.
struct KeptReader
{
    // With keepsFaultyEntries a broken entry does not stop the opening: its fault is noted and
    // entryFault returns it. Pass other options to open the same bytes differently.
    explicit KeptReader(const ZipFixture& zip, ZipEngine::ZipReaderOptions options = {.keepsFaultyEntries = true})
        : bytes(zip.bytes()),
          file(Velk::OS::defaultEnv(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()),
          reader(file, options)
    {
    }

    // The order of these three members matters: file is given a pointer into bytes, and reader
    // works on file, so each must be constructed before the next and destroyed after it.
    std::string bytes;
    CZipMemFile file;
    ZipEngine::ZipArchiveReader reader;
};

TEST_P(ReaderRecord, DecodesEachEntryFromTheDirectoryBytes)
{
    const RecordCase& c = GetParam();
    ZipFixture zip;
    c.build(zip);
    KeptReader opened(zip);
    ZipEngine::ZipArchiveReader& reader = opened.reader;
    // An assertion that ends the test, since the loop below would otherwise index entries that do
    // not exist.
    ASSERT_EQ(reader.count(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const ExpectedRecord& expected = c.expected[i];
        const ZipEngine::EntryRecord record = reader.record(i);
        EXPECT_EQ(reader.entryFault(i), nullptr) << "entry " << i;
        EXPECT_EQ(record.packageName(), expected.packageName) << "entry " << i;
        EXPECT_EQ(record.uncompressedSize, expected.size) << "entry " << i;
        EXPECT_EQ(record.comment, expected.comment) << "entry " << i;
        EXPECT_EQ(record.centralExtra, expected.centralExtra) << "entry " << i;
        EXPECT_EQ(record.localExtra, expected.localExtra) << "entry " << i;
        EXPECT_EQ(record.isDirectory(), expected.isDirectory) << "entry " << i;
        // The raw name stays as recorded even where the decoded one changes: "marked" keeps its
        // six bytes although packageName appends a backslash.
        EXPECT_EQ(record.rawName, zip.entry(i).name) << "entry " << i;

        // The central record alone, and what a description uses, agree with
        // the whole record on every field they carry.
        const ZipEngine::EntryRecord central = reader.centralRecord(i);
        EXPECT_EQ(central.localExtra, "") << "entry " << i;
        ZipEngine::EntryRecord withoutLocal = record;
        withoutLocal.localExtra.clear();
        EXPECT_EQ(central.fileName, withoutLocal.fileName) << "entry " << i;
        EXPECT_EQ(central.centralExtra, withoutLocal.centralExtra) << "entry " << i;
        // The cast limits the comparison to KeptFields. The two records as wholes may differ, as
        // for c.txt, whose local extra field is in the whole record but not in the central one.
        EXPECT_EQ(static_cast<const ZipEngine::KeptFields&>(central), static_cast<const ZipEngine::KeptFields&>(record))
            << "entry " << i;
        // The local extra field is not compared here; the checks cover the name, the kept fields,
        // the offset and the directory mark.
        const ZipEngine::EntryRecord described = reader.describedRecord(i);
        EXPECT_EQ(described.fileName, record.fileName) << "entry " << i;
        EXPECT_EQ(static_cast<const ZipEngine::KeptFields&>(described),
                  static_cast<const ZipEngine::KeptFields&>(record))
            << "entry " << i;
        EXPECT_EQ(described.localHeaderOffset, record.localHeaderOffset) << "entry " << i;
        EXPECT_EQ(described.isDirectory(), record.isDirectory()) << "entry " << i;
    }
    // The count itself is one past the last index and must raise.
    EXPECT_THROW(reader.record(c.expected.size()), CZipException);
}

const std::string kTimestamp = ZipFixture::timestampField(1600000000);
// The length is passed because the content holds zero bytes, at which a bare literal would end: 1
// version byte, then twice a size byte with a four-byte id, 11 in all. Both ids are 1000, stored
// as e8 03 00 00.
const std::string kOwnerField = ZipFixture::extraField(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));

INSTANTIATE_TEST_SUITE_P(
    Archives, ReaderRecord,
    ::testing::Values(
        RecordCase{"Zip64",
                   [](ZipFixture& zip) {
                       // The sizes expected below, 11 and 2000, are the true ones, so they have to
                       // come from the ZIP64 field and not from the 32-bit fields it stands in
                       // for.
                       zip.addFile("a.txt", "first entry").zip64 = velk_test::kZip64All;
                       zip.addFile("b.txt", std::string(2000, 'b'), 8).zip64 = velk_test::kZip64Sizes;
                   },
                   {{L"a.txt", 11, "", "", "", false}, {L"b.txt", 2000, "", "", "", false}}},
        RecordCase{"UnicodePathField",
                   [](ZipFixture& zip) {
                       FixtureEntry& named = zip.addFile("caf\x82.txt", "x");
                       // The field was made for the very name in the header, so it applies and its
                       // UTF-8 path replaces that name.
                       named.centralExtra = ZipFixture::unicodePathField("caf\x82.txt", "caf\xc3\xa9-path.txt");
                       FixtureEntry& stale = zip.addFile("st\x82le.txt", "y");
                       // This field does not match the header's name, so the reader passes over
                       // "other.txt" and decodes the header name, where byte 0x82 is an e with
                       // acute accent in code page 437.
                       stale.centralExtra = ZipFixture::unicodePathField("st\x82le.txt", "other.txt", 1);
                   },
                   {{L"caf\u00e9-path.txt", 1, "", "", "", false}, {L"st\u00e9le.txt", 1, "", "", "", false}}},
        RecordCase{"Cp437AndUtf8Names",
                   [](ZipFixture& zip) {
                       zip.addFile("\x82t\x82.txt", "cp437");
                       // Flag 0x0800 marks the name as UTF-8. The euro sign contains byte 0x82
                       // too, which without the flag would be read as in the entry before.
                       zip.addFile("na\xc3\xafve/\xe2\x82\xac.txt", "utf-8").flags = 0x0800;
                       zip.addFile("plain/name.txt", "ascii");
                   },
                   {{L"\u00e9t\u00e9.txt", 5, "", "", "", false},
                    {L"na\u00efve\\\u20ac.txt", 5, "", "", "", false},
                    {L"plain\\name.txt", 5, "", "", "", false}}},
        RecordCase{"CommentsAndExtraFields",
                   [](ZipFixture& zip) {
                       FixtureEntry& commented = zip.addFile("c.txt", "commented", 8);
                       commented.comment = "an entry comment";
                       commented.centralExtra = kTimestamp;
                       // The local field is longer than the central one, so a mix-up of the two
                       // would fail the case.
                       commented.localExtra = kTimestamp + kOwnerField;
                       zip.addFile("d.txt", "plain");
                   },
                   {{L"c.txt", 9, "an entry comment", kTimestamp, kTimestamp + kOwnerField, false},
                    {L"d.txt", 5, "", "", "", false}}},
        RecordCase{"DirectoryByAttributes",
                   [](ZipFixture& zip) {
                       // A directory by its Unix mode alone: the name has no delimiter, and the
                       // reader adds the trailing one.
                       zip.addFile("marked", "").externalAttr = 0040755u << 16;
                       // The mode in the upper half is zero here, so the DOS directory attribute
                       // in the low byte decides.
                       zip.addFile("dos-marked", "").externalAttr = 0x10;
                       // Data under a name without a delimiter makes a file
                       // whatever the attributes say.
                       zip.addFile("holds-data", "data").externalAttr = (0040755u << 16) | 0x10;
                       zip.addDirectory("named");
                   },
                   {{L"marked\\", 0, "", "", "", true},
                    {L"dos-marked\\", 0, "", "", "", true},
                    {L"holds-data", 4, "", "", "", false},
                    {L"named\\", 0, "", "", "", true}}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST(ReaderRecord, AFaultyRecordDecodesAsItsRecordedFields)
{
    // An extra field that runs past its header: the record does not parse,
    // its name reads as code page 437 and its sizes as recorded.
    ZipFixture zip;
    zip.addFile("good.txt", "good");
    // The literal is split because the escape would otherwise swallow the following "d" as another
    // hex digit.
    FixtureEntry& bad = zip.addFile("b\x82" "d/name.txt", "bad entry");
    // Field id 1 with a declared length of 0x0040, 64 bytes, which is more than the header holds.
    // The length 4 keeps the zero bytes in the string.
    bad.centralExtra = std::string("\x01\x00\x40\x00", 4);
    // Puts 0xFFFFFFFF in the 32-bit size fields. As the extra field cannot be parsed, that mark is
    // what the record reports below.
    bad.zip64 = velk_test::kZip64Sizes;
    KeptReader opened(zip);
    ASSERT_NE(opened.reader.entryFault(1), nullptr);
    EXPECT_STREQ(opened.reader.entryFault(1)->what(), "extra field runs past its header");
    // The three ways to obtain a record must agree on a faulty entry as well, and none of them
    // raises.
    for (const ZipEngine::EntryRecord& record :
         {opened.reader.record(1), opened.reader.centralRecord(1), opened.reader.describedRecord(1)}) {
        EXPECT_EQ(record.fileName, L"b\u00e9d\\name.txt");
        EXPECT_EQ(record.uncompressedSize, 0xFFFFFFFFu);
        EXPECT_EQ(record.rawName, "b\x82" "d/name.txt");
    }
    EXPECT_EQ(opened.reader.record(0).fileName, L"good.txt");
}

// Many entries, a few of them broken in different ways: each fault is kept
// for its entry alone.
TEST(ReaderRecord, AFaultReachesExactlyItsEntry)
{
    constexpr std::size_t kEntries = 40;
    ZipFixture zip;
    // Even entries are deflated and odd ones stored, so the intact entries cover both methods.
    for (std::size_t i = 0; i < kEntries; ++i)
        zip.addFile("e" + std::to_string(i) + ".txt", "entry " + std::to_string(i), i % 2 == 0 ? 8 : 0);
    zip.entry(3).centralExtra = std::string("\x01\x00\x40\x00", 4);
    // Entries 17 and 29 are to share one local header. Name, data and method must therefore agree,
    // or the reader would find a mismatch with that header and report another fault than the
    // overlap.
    zip.entry(17).name = zip.entry(29).name = "shared.txt";
    zip.entry(29).data = zip.entry(17).data;
    zip.entry(29).method = zip.entry(17).method;
    zip.entry(35).localName = "other.txt";
    // Entry 29's local header offset is entry 17's, as a reader of the
    // archive before this change finds it.
    zip.entry(29).offset = KeptReader(zip).reader.record(17).localHeaderOffset;
    // An overlap counts against both entries involved, so 17 is listed although its own offset is
    // right.
    const std::map<std::size_t, std::string> faults = {{3, "extra field runs past its header"},
                                                       {17, "entries overlap"},
                                                       {29, "entries overlap"},
                                                       {35, "local header name differs from the central directory"}};
    KeptReader opened(zip);
    ZipEngine::ZipArchiveReader& reader = opened.reader;
    ASSERT_EQ(reader.count(), kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const CZipException* fault = reader.entryFault(i);
        const auto expected = faults.find(i);
        if (expected == faults.end()) {
            // The message is built only when the check fails, which is when fault is not null.
            EXPECT_EQ(fault, nullptr) << "entry " << i << ": " << fault->what();
            CZipMemFile target(Velk::OS::defaultEnv());
            reader.extractFile(i, target, true);
            EXPECT_EQ(velk_test::contentOf(target), "entry " + std::to_string(i)) << "entry " << i;
            continue;
        }
        // Ends the test on null, because the next line dereferences the pointer.
        ASSERT_NE(fault, nullptr) << "entry " << i;
        EXPECT_EQ(fault->what(), expected->second) << "entry " << i;
        CZipMemFile target(Velk::OS::defaultEnv());
        try {
            // Extraction must raise the same message that was kept for the entry at opening.
            reader.extractFile(i, target, true);
            // Notes the failure without leaving the loop, so the remaining entries are still
            // checked.
            ADD_FAILURE() << "entry " << i << " extracted";
        } catch (const CZipException& error) {
            EXPECT_EQ(std::string(error.what()), expected->second) << "entry " << i;
        }
    }
}

} // namespace
