// Well-formed archives in the shapes writers produce them: the reader opens
// each one and hands out every entry's name and data exactly.
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/ZipFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace velk_test;

namespace {

struct ExpectedEntry
{
    // As the reader gives it, with backslashes between the parts even where the archive has '/'.
    std::wstring name;
    std::string data;
};

struct AcceptedCase
{
    const char* name;
    // Called when a test runs, once for each source, so every test gets an archive built from
    // scratch.
    std::function<std::string()> build;
    // In the order of the central directory, since the test compares by index.
    std::vector<ExpectedEntry> entries;
};

// Must stay above kTwoFiles and kAcceptedCases: they copy it while the file's globals are
// initialized, which happens in the order of definition.
const std::string kText = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.";

// Files "a" (deflated) and "b/c" (stored), changed by `edit`.
std::string twoFiles(const std::function<void(ZipFixture&)>& edit)
{
    ZipFixture zip;
    zip.addFile("a", kText, 8);
    zip.addFile("b/c", kText.substr(0, 10));
    // Runs after both files are added and before the bytes are made, so an edit can reach
    // entry(0), entry(1) and the settings of the whole archive.
    edit(zip);
    return zip.bytes();
}

// What twoFiles must read back as, whatever the edit did to the records around the data; "b/c"
// holds the first ten characters, "The quick ".
const std::vector<ExpectedEntry> kTwoFiles = {{L"a", kText}, {L"b\\c", kText.substr(0, 10)}};

// One entry with the data "x", whose name goes in as raw bytes. Flag 0x0800 marks the name as
// UTF-8; the extra field is put in the central record only.
std::string oneName(std::string raw, std::uint16_t flags = 0, std::string centralExtra = {})
{
    ZipFixture zip;
    FixtureEntry& e = zip.addFile(std::move(raw), "x");
    e.flags = flags;
    e.centralExtra = std::move(centralExtra);
    return zip.bytes();
}

const AcceptedCase kAcceptedCases[] = {
    {"stored_deflated_and_empty",
     [] {
         ZipFixture zip;
         zip.addFile("stored", kText);
         zip.addFile("deflated", kText, 8);
         zip.addFile("empty-stored", "");
         zip.addFile("empty-deflated", "", 8);
         return zip.bytes();
     },
     {{L"stored", kText}, {L"deflated", kText}, {L"empty-stored", ""}, {L"empty-deflated", ""}}},
    {"empty_archive", [] { return ZipFixture().bytes(); }, {}},
    {"signed_data_descriptors",
     [] {
         // Entry 0 is deflated and entry 1 stored, so the descriptor is tried behind both kinds of
         // data.
         return twoFiles([](ZipFixture& z) {
             z.entry(0).descriptor = DataDescriptor::eSigned;
             z.entry(1).descriptor = DataDescriptor::eSigned;
         });
     },
     kTwoFiles},
    {"unsigned_data_descriptors",
     [] {
         return twoFiles([](ZipFixture& z) {
             z.entry(0).descriptor = DataDescriptor::eUnsigned;
             z.entry(1).descriptor = DataDescriptor::eUnsigned;
         });
     },
     kTwoFiles},
    {"zip64_data_descriptor",
     [] {
         // In ZIP64 form a descriptor's sizes take eight bytes each instead of four. The two
         // entries cover that form with and without the signature.
         return twoFiles([](ZipFixture& z) {
             z.entry(0).descriptor = DataDescriptor::eSigned;
             z.entry(0).zip64 = kZip64Sizes;
             z.entry(1).descriptor = DataDescriptor::eUnsigned;
             z.entry(1).zip64 = kZip64Sizes;
         });
     },
     kTwoFiles},
    {"prefix_with_adjusted_offsets", [] { return twoFiles([](ZipFixture& z) { z.prefix = std::string(300, '#'); }); },
     kTwoFiles},
    {"prefix_with_unadjusted_offsets",
     [] {
         // The recorded offsets do not count the prefix, so the reader has to find the shift
         // itself: with these 17 bytes in front, an entry recorded at offset 0 begins at byte 17.
         return twoFiles([](ZipFixture& z) {
             z.prefix = "#!/bin/sh\nexit 0\n";
             z.prefixInOffsets = false;
         });
     },
     kTwoFiles},
    {"zip64_prefix_with_unadjusted_offsets",
     [] {
         // The same shift must also be applied to the positions in the ZIP64 end records and to
         // entry 1's offset in its ZIP64 extra field.
         return twoFiles([](ZipFixture& z) {
             z.prefix = "MZ stub";
             z.prefixInOffsets = false;
             z.zip64End = true;
             z.entry(1).zip64 = kZip64All;
         });
     },
     kTwoFiles},
    {"archive_and_entry_comments",
     [] {
         return twoFiles([](ZipFixture& z) {
             z.comment = "archive comment";
             z.entry(0).comment = "entry comment";
         });
     },
     kTwoFiles},
    {"bytes_after_the_end_record", [] { return twoFiles([](ZipFixture& z) { z.trailer = "trailing junk"; }); },
     kTwoFiles},
    {"gap_before_central_directory", [] { return twoFiles([](ZipFixture& z) { z.gapBeforeCentralDir = "gap"; }); },
     kTwoFiles},
    {"archive_in_the_archive_comment",
     [] {
         // The comment then holds a complete end record that lies nearer to the end of the file
         // than the real one. The expected result is the outer archive's two files, not "inner".
         ZipFixture inner;
         inner.addFile("inner", "inner data");
         return twoFiles([&](ZipFixture& z) { z.comment = inner.bytes(); });
     },
     kTwoFiles},
    {"unknown_extra_fields_and_padding",
     [] {
         return twoFiles([](ZipFixture& z) {
             // After an unknown field and an empty one come two zero bytes, too few for the
             // four-byte header of another field. Their length is passed explicitly because the
             // literal alone would end at its first zero.
             z.entry(0).centralExtra =
                 ZipFixture::extraField(0xCAFE, "abc") + ZipFixture::extraField(0x0000, "") + std::string("\0\0", 2);
             // The single byte after the unknown field is again too short to be a field, this time
             // in the local header.
             z.entry(0).localExtra = ZipFixture::extraField(0xBEEF, std::string(40, 'z')) + "\x01";
             // Here the stray byte is the whole extra area, with no proper field before it.
             z.entry(1).centralExtra = "\xff";
         });
     },
     kTwoFiles},
    {"zip64_uncompressed_size_only",
     [] { return twoFiles([](ZipFixture& z) { z.entry(0).zip64 = kZip64Uncompressed; }); }, kTwoFiles},
    {"zip64_compressed_size_only", [] { return twoFiles([](ZipFixture& z) { z.entry(0).zip64 = kZip64Compressed; }); },
     kTwoFiles},
    {"zip64_offset_only", [] { return twoFiles([](ZipFixture& z) { z.entry(1).zip64 = kZip64Offset; }); }, kTwoFiles},
    {"zip64_everywhere",
     [] {
         // Sizes and offsets of both entries and the end of the directory all use their ZIP64
         // forms at once, where the cases above take them one by one.
         return twoFiles([](ZipFixture& z) {
             z.entry(0).zip64 = kZip64All;
             z.entry(1).zip64 = kZip64All;
             z.zip64End = true;
         });
     },
     kTwoFiles},
    {"directory_entries",
     [] {
         ZipFixture zip;
         // Added without a trailing slash, yet expected as "d\" like the next one, which has it.
         zip.addDirectory("d");
         zip.addDirectory("d/e/");
         zip.addFile("d/e/f", kText, 8);
         // A folder entry may carry data; it is still listed as a folder and its bytes are handed
         // out like a file's.
         zip.addDirectory("with-data").data = "dir bytes";
         return zip.bytes();
     },
     {{L"d\\", ""}, {L"d\\e\\", ""}, {L"d\\e\\f", kText}, {L"with-data\\", "dir bytes"}}},
    {"code_page_437_name", [] { return oneName("\x81" "ber\x9b\xe1"); }, {{L"\u00fcber\u00a2\u00df", "x"}}},
    {"unmarked_utf8_name", [] { return oneName("\xc3\xa9t\xc3\xa9/x"); }, {{L"\u00e9t\u00e9\\x", "x"}}},
    {"marked_utf8_name", [] { return oneName("\xe6\x97\xa5\xe6\x9c\xac/a", 0x0800); }, {{L"\u65e5\u672c\\a", "x"}}},
    {"unicode_path_field",
     [] { return oneName("x\x9b", 0, ZipFixture::unicodePathField("x\x9b", "\xe6\x97\xa5\xe6\x9c\xac")); },
     {{L"\u65e5\u672c", "x"}}},
    {"unicode_path_field_with_stale_crc",
     [] { return oneName("x\x9b", 0, ZipFixture::unicodePathField("x\x9b", "\xe6\x97\xa5", 1)); }, {{L"x\u00a2", "x"}}},
    {"backslash_kept", [] { return oneName("dir\\file"); }, {{L"dir\\file", "x"}}},
    // A name or comment that happens to end in the locator's signature.
    {"locator_signature_ending_the_last_name",
     [] { return oneName(std::string("d/PK\x06\x07", 6) + "0123456789abcdef"); },
     {{L"d\\PK\x06\x07" L"0123456789abcdef", "x"}}},
    {"locator_lookalike_ending_the_last_comment",
     [] { return twoFiles([](ZipFixture& z) { z.entry(1).comment = zip64LocatorLookalike(); }); }, kTwoFiles},
    // Separators that differ between the local and the central name.
    {"central_backslash_local_slash",
     [] {
         ZipFixture zip;
         // Only the local header's name changes; the name expected is the central one.
         zip.addFile("dir\\file", "x").localName = "dir/file";
         return zip.bytes();
     },
     {{L"dir\\file", "x"}}},
    {"central_slash_local_backslash",
     [] {
         ZipFixture zip;
         // Here the local name mixes both separators, so the two names differ at the first one and
         // agree at the second.
         zip.addFile("dir/sub/file", "x").localName = "dir\\sub/file";
         return zip.bytes();
     },
     {{L"dir\\sub\\file", "x"}}},
};

void PrintTo(const AcceptedCase& accepted, std::ostream* out)
{
    *out << accepted.name;
}

class ReaderAccepts : public ::testing::TestWithParam<std::tuple<AcceptedCase, ArchiveSource>>
{
};

TEST_P(ReaderAccepts, OpensAndExtractsEveryEntry)
{
    const auto& [accepted, source] = GetParam();
    OpenedArchive archive(accepted.build(), source);
    // Has to be fatal, because the loop indexes the archive by the expected entries.
    ASSERT_EQ(archive.count(), accepted.entries.size());
    for (std::size_t i = 0; i < accepted.entries.size(); ++i) {
        EXPECT_EQ(archive.header(i).fileName, accepted.entries[i].name) << "entry " << i;
        EXPECT_EQ(archive.extract(i), accepted.entries[i].data) << "entry " << i;
    }
    // The index just past the last entry must throw: record(2) for two files, and record(0) for
    // the empty archive.
    EXPECT_THROW(archive.reader().record(accepted.entries.size()), CZipException);
}

// Runs every case from memory and from disk.
INSTANTIATE_TEST_SUITE_P(WellFormed, ReaderAccepts,
                         ::testing::Combine(::testing::ValuesIn(kAcceptedCases),
                                            ::testing::Values(ArchiveSource::eMemory, ArchiveSource::eDisk)),
                         [](const auto& info) {
                             // The source's name is added because each case occurs twice and test
                             // names must be unique.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    sourceName(std::get<1>(info.param));
                         });

// Past 65,535 entries writers record the entry count modulo 65,536 or
// wrongly, in the 16-bit field and even in ZIP64 records; the central
// directory still holds every entry.
struct LargeCountCase
{
    const char* name;
    // Applied once all entries are in; an edit that does nothing leaves the count as the fixture
    // writes it.
    std::function<void(ZipFixture&)> edit;
};

void PrintTo(const LargeCountCase& large, std::ostream* out)
{
    *out << large.name;
}

const LargeCountCase kLargeCountCases[] = {
    {"sixteen_bit_count_wrapped", [](ZipFixture&) {}},
    {"sixteen_bit_count_wrong", [](ZipFixture& z) { z.end.entriesOnDisk = z.end.totalEntries = 1000; }},
    {"zip64_count_modulo",
     [](ZipFixture& z) {
         z.zip64End = true;
         // The true count of 65,539 modulo 65,536, so even the 64-bit fields give a count that is
         // far too low.
         z.end64.entriesOnDisk = z.end64.totalEntries = 3;
     }},
};

class ReaderAcceptsLargeCount : public ::testing::TestWithParam<LargeCountCase>
{
};

TEST_P(ReaderAcceptsLargeCount, EveryRecordIsAnEntry)
{
    // 65,539 entries: three more than 65,536, so a count cut to 16 bits would read 3.
    constexpr std::size_t kEntries = 0x10000 + 3;
    ZipFixture zip;
    // Each name is the entry's own index and the data is empty, which keeps the archive small and
    // lets a name prove which record was read.
    for (std::size_t i = 0; i < kEntries; ++i)
        zip.addFile(std::to_string(i), "");
    // Only the last entry has data, so extracting it shows that the records past the 16-bit range
    // lead to their own bytes.
    zip.entry(kEntries - 1).data = "last";
    GetParam().edit(zip);
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);
    // A reader that stopped at the recorded count would give 3 or 1000 here.
    ASSERT_EQ(archive.count(), kEntries);
    // The first index that does not fit in 16 bits; cut to 16 bits it would be 0 and give the name
    // "0".
    EXPECT_EQ(archive.header(0x10000).fileName, L"65536");
    EXPECT_EQ(archive.extract(kEntries - 1), "last");
}

INSTANTIATE_TEST_SUITE_P(Counts, ReaderAcceptsLargeCount, ::testing::ValuesIn(kLargeCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
