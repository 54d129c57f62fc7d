// Broken archives the reader must refuse: each one raises CZipException,
// either when the archive is opened or when the broken entry is extracted,
// and nothing leaks on the way out.
#include "platform/os/Env.h"
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/ZipFixture.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

using namespace velk_test;

namespace {

// The moment at which the reader must raise. The test relies on it in both directions: an eExtract
// archive that already fails to open is a failure too.
enum class Stage
{
    eOpen,
    eExtract // the archive opens; extracting entry 0 raises
};

struct BrokenCase
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores only, and
    // must not repeat.
    const char* name;
    // A function and not the bytes themselves, so that an archive is built when its test runs and
    // not during static initialization.
    std::function<std::string()> build;
    Stage stage;
    // Compared with the exception's cause, because the type alone would let an archive pass that
    // is refused for another reason.
    CZipException::ECause cause;
};

// 47 bytes, with enough repetition for deflate to shorten them. Several cases declare a size one
// above or below this length.
const std::string kText = "Hello, archive! Hello, archive! Hello, archive!";

// One stored entry, changed by `edit`.
std::string oneEntry(const std::function<void(ZipFixture&, FixtureEntry&)>& edit, std::uint16_t method = 0)
{
    ZipFixture zip;
    FixtureEntry& entry = zip.addFile("a.txt", kText, method);
    edit(zip, entry);
    return zip.bytes();
}

// Entry "b"'s local header and data lie inside entry "a"'s data, as in a
// non-recursive zip bomb.
std::string nestedEntries()
{
    ZipFixture inner;
    inner.addFile("b", kText);
    const std::string innerBytes = inner.bytes();
    // Keeps the local header and data, 30 + 1 + 47 = 78 bytes, and cuts off the inner archive's
    // central directory.
    const std::string innerEntry = innerBytes.substr(0, 30 + 1 + kText.size());

    ZipFixture zip;
    // Entry a is stored, so the 78 bytes of the inner entry stand unchanged in its data, followed
    // by the text: 125 bytes.
    zip.addFile("a", innerEntry + kText);
    FixtureEntry& b = zip.addFile("b", kText);
    // Offset 31 is where the inner header begins. That header carries the name "b" and the same
    // text, so it agrees with b's central record and the overlap is what remains to be refused.
    b.offset = 30 + 1; // the start of a's data
    return zip.bytes();
}

std::string twoEntriesOneHeader()
{
    ZipFixture zip;
    zip.addFile("a", kText);
    // Name, text and method equal those of the first entry, so the local header at offset 0 fits
    // both records and the sharing itself is the fault.
    zip.addFile("a", kText).offset = 0;
    return zip.bytes();
}

std::string truncated(std::size_t keep)
{
    ZipFixture zip;
    zip.addFile("a.txt", kText, 8);
    zip.addFile("b.txt", kText);
    const std::string bytes = zip.bytes();
    // At least the last byte is cut, whatever the caller asks for: the largest size_t gives an
    // archive one byte short, while 40 leaves the 35 bytes of the first header and name and 5
    // bytes of data.
    return bytes.substr(0, std::min(keep, bytes.size() - 1));
}

// For faults in the end records: the edit gets the whole fixture. There are two entries, so a
// declared count of 1 is too low and one of 7 too high.
std::string endRecordEdit(const std::function<void(ZipFixture&)>& edit)
{
    ZipFixture zip;
    zip.addFile("a.txt", kText);
    zip.addFile("b.txt", kText, 8);
    edit(zip);
    return zip.bytes();
}

// Columns are name, builder, stage and expected cause. The causes split by kind: eUnsupported goes
// to features the reader does not handle, such as several disks, encryption or bzip2, and
// eBadArchive to bytes that contradict themselves or the format. eBadCrc and eBadSize appear at
// eExtract alone, since it takes the entry's data to find them. A new case should change one thing
// in an otherwise readable archive, or another check may refuse it first and hide the one meant.
const BrokenCase kBrokenCases[] = {
    // Where entries lie.
    {"entries_share_a_local_header", twoEntriesOneHeader, Stage::eOpen, CZipException::eBadArchive},
    {"entry_inside_another_entry", nestedEntries, Stage::eOpen, CZipException::eBadArchive},
    {"entry_offset_outside_the_file", [] { return oneEntry([](auto&, auto& e) { e.offset = 0x7FFFFFF0; }); },
     Stage::eOpen, CZipException::eBadArchive},
    {"compressed_size_runs_into_central_directory",
     [] { return oneEntry([](auto&, auto& e) { e.compressedSize = kText.size() + 1; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"compressed_size_past_the_file",
     [] { return oneEntry([](auto&, auto& e) { e.compressedSize = 1u << 30; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"descriptor_flag_without_descriptor",
     [] { return oneEntry([](auto&, auto& e) { e.localFlags = 0x0008; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    // Local header against the central directory.
    {"local_name_differs", [] { return oneEntry([](auto&, auto& e) { e.localName = "b.txt"; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"local_name_differs_beyond_separators",
     [] { return oneEntry([](auto&, auto& e) { e.name = "d/a.txt"; e.localName = "d\\b.txt"; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"local_name_longer", [] { return oneEntry([](auto&, auto& e) { e.localName = "a.txt2"; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"local_method_differs", [] { return oneEntry([](auto&, auto& e) { e.localMethod = 8; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"local_signature_wrong", [] { return oneEntry([](auto&, auto& e) { e.localSignature = 0x04034b51; }); },
     Stage::eOpen, CZipException::eBadArchive},
    // Truncation and non-archives.
    {"truncated_by_one_byte", [] { return truncated(~std::size_t{0}); }, Stage::eOpen, CZipException::eBadArchive},
    {"truncated_in_the_data", [] { return truncated(40); }, Stage::eOpen, CZipException::eBadArchive},
    {"shorter_than_an_end_record", [] { return std::string(21, '\0'); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"empty_file", [] { return std::string(); }, Stage::eOpen, CZipException::eBadArchive},
    {"not_an_archive", [] { return std::string(4000, 'x'); }, Stage::eOpen, CZipException::eBadArchive},
    // Multi-disk archives.
    {"end_record_on_second_disk",
     [] { return endRecordEdit([](ZipFixture& z) { z.end.disk = 1; z.end.centralDirDisk = 1; }); }, Stage::eOpen,
     CZipException::eUnsupported},
    {"entries_on_other_disks", [] { return endRecordEdit([](ZipFixture& z) { z.end.entriesOnDisk = 1; }); },
     Stage::eOpen, CZipException::eUnsupported},
    {"entry_starts_on_other_disk", [] { return oneEntry([](auto&, auto& e) { e.diskStart = 1; }); },
     Stage::eOpen, CZipException::eUnsupported},
    {"zip64_locator_counts_two_disks",
     [] { return endRecordEdit([](ZipFixture& z) { z.zip64End = true; z.end64.totalDisks = 2; }); }, Stage::eOpen,
     CZipException::eUnsupported},
    // Names.
    {"nul_in_name", [] { return oneEntry([](auto&, auto& e) { e.name = std::string("a\0b", 3); }); },
     Stage::eOpen, CZipException::eBadArchive},
    {"nul_in_unicode_path_field",
     [] {
         return oneEntry([](auto&, auto& e) {
             // The field is built from the entry's present name so that it applies; otherwise the
             // reader would skip it and never meet the zero byte. The length 3 keeps that byte in
             // the string.
             e.centralExtra = ZipFixture::unicodePathField(e.name, std::string("x\0y", 3));
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"invalid_utf8_marked_as_utf8",
     [] { return oneEntry([](auto&, auto& e) { e.name = "\xff\xfe.txt"; e.flags = 0x0800; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"overlong_utf8_marked_as_utf8",
     [] { return oneEntry([](auto&, auto& e) { e.name = "\xc0\xaf.txt"; e.flags = 0x0800; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    // Counts and end records.
    {"count_above_what_the_directory_holds",
     [] { return endRecordEdit([](ZipFixture& z) { z.end.entriesOnDisk = z.end.totalEntries = 5000; }); },
     Stage::eOpen, CZipException::eBadArchive},
    {"zip64_count_above_what_the_directory_holds",
     [] {
         return endRecordEdit([](ZipFixture& z) {
             z.zip64End = true;
             // A central record takes at least 46 bytes, and 46 times 2^62 does not fit in 64
             // bits. A limit found by dividing the directory's size stays in range where
             // multiplying the count would not.
             z.end64.entriesOnDisk = z.end64.totalEntries = 1ull << 62;
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"count_below_the_records",
     [] { return endRecordEdit([](ZipFixture& z) { z.end.entriesOnDisk = z.end.totalEntries = 1; }); },
     Stage::eOpen, CZipException::eBadArchive},
    {"central_directory_offset_past_the_file",
     [] { return endRecordEdit([](ZipFixture& z) { z.end.centralDirOffset = 0x7FFFFFFF; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"central_directory_size_too_large",
     [] { return endRecordEdit([](ZipFixture& z) { z.end.centralDirSize = 0x10000; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"central_signature_wrong",
     [] { return oneEntry([](auto&, auto& e) { e.centralSignature = 0x02014b51; }); }, Stage::eOpen,
     CZipException::eBadArchive},
    {"archive_comment_past_the_end", [] { return endRecordEdit([](ZipFixture& z) { z.end.commentLength = 100; }); },
     Stage::eOpen, CZipException::eBadArchive},
    {"end_records_disagree",
     [] {
         return endRecordEdit([](ZipFixture& z) {
             z.zip64End = true;
             // 7 is an ordinary count and not the 0xFFFF that refers to the ZIP64 record, so the
             // two end records contradict each other.
             z.end.entriesOnDisk = z.end.totalEntries = 7;
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"locator_lookalike_where_the_end_record_needs_zip64",
     [] {
         return endRecordEdit([](ZipFixture& z) {
             // Entry 1 is the last, so its comment ends the central directory and lies right
             // before the end record, where a ZIP64 locator would stand.
             z.entry(1).comment = zip64LocatorLookalike();
             // 0xFFFF sends the reader to the ZIP64 record, so it now needs a real locator and
             // must not make do with the lookalike.
             z.end.entriesOnDisk = z.end.totalEntries = 0xFFFF;
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"zip64_locator_points_nowhere",
     [] { return endRecordEdit([](ZipFixture& z) { z.zip64End = true; z.end64.locatorOffset = 3; }); },
     Stage::eOpen, CZipException::eBadArchive},
    // Extra fields.
    {"extra_field_runs_past_its_header",
     [] { return oneEntry([](auto&, auto& e) { e.centralExtra = std::string("\x99\x99\x10\x00", 4) + "ab"; }); },
     Stage::eOpen, CZipException::eBadArchive},
    {"zip64_field_too_short",
     [] {
         return oneEntry([](auto&, auto& e) {
             // The value 0xFFFFFFFF in both fields tells the reader to take both sizes from the
             // ZIP64 field, which needs 16 bytes.
             e.compressedSize = e.uncompressedSize = 0xFFFFFFFF;
             // Eight bytes have room for one of the two sizes.
             e.centralExtra = ZipFixture::extraField(0x0001, std::string(8, '\0'));
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"zip64_sizes_overflow",
     [] {
         return oneEntry([](auto&, auto& e) {
             e.zip64 = kZip64Sizes;
             // The data begins at offset 35, and 35 + (2^64 - 1) wraps round to 34, so a plain sum
             // for the data's end would look as if it lay inside the file.
             e.compressedSize = e.uncompressedSize = ~0ull;
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"zip64_offset_overflow",
     [] {
         return oneEntry([](auto&, auto& e) {
             e.zip64 = kZip64Offset;
             // This is 2^64 - 11; adding the 30 bytes of a local header wraps to 19, a position
             // that exists in the file.
             e.offset = ~0ull - 10;
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    {"zip64_offset_overflows_with_prefix",
     [] {
         return oneEntry([](ZipFixture& z, FixtureEntry& e) {
             z.prefix = "stub";
             // The offsets then do not count the stub, so the reader has to add its 4 bytes
             // itself.
             z.prefixInOffsets = false;
             e.zip64 = kZip64Offset;
             // This is 2^64 - 2, and with the 4 bytes of the prefix it wraps to 2, again a
             // position inside the file.
             e.offset = ~0ull - 1;
         });
     },
     Stage::eOpen, CZipException::eBadArchive},
    // Entry data.
    {"crc_mismatch_stored", [] { return oneEntry([](auto&, auto& e) { e.crc = 0x12345678; }); }, Stage::eExtract,
     CZipException::eBadCrc},
    {"crc_mismatch_deflated", [] { return oneEntry([](auto&, auto& e) { e.crc = 0x12345678; }, 8); },
     Stage::eExtract, CZipException::eBadCrc},
    {"stored_sizes_differ", [] { return oneEntry([](auto&, auto& e) { e.uncompressedSize = kText.size() - 1; }); },
     Stage::eExtract, CZipException::eBadSize},
    {"inflates_to_less_than_declared",
     [] { return oneEntry([](auto&, auto& e) { e.uncompressedSize = kText.size() + 1; }, 8); }, Stage::eExtract,
     CZipException::eBadSize},
    {"inflates_to_more_than_declared",
     [] { return oneEntry([](auto&, auto& e) { e.uncompressedSize = kText.size() - 1; }, 8); }, Stage::eExtract,
     CZipException::eBadSize},
    {"declared_size_beyond_deflate_ratio",
     [] { return oneEntry([](auto&, auto& e) { e.uncompressedSize = 1ull << 40; e.zip64 = kZip64Uncompressed; }, 8); },
     Stage::eExtract, CZipException::eBadSize},
    {"corrupt_deflate_stream", [] { return oneEntry([](auto&, auto& e) { e.payload = std::string(20, '\xff'); }, 8); },
     Stage::eExtract, CZipException::eBadArchive},
    {"encrypted_entry", [] { return oneEntry([](auto&, auto& e) { e.flags = 0x0001; }); }, Stage::eExtract,
     CZipException::eUnsupported},
    {"strongly_encrypted_entry", [] { return oneEntry([](auto&, auto& e) { e.flags = 0x0040; }); },
     Stage::eExtract, CZipException::eUnsupported},
    {"bzip2_entry", [] { return oneEntry([](auto&, auto& e) { e.method = 12; }); }, Stage::eExtract,
     CZipException::eUnsupported},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const BrokenCase& broken, std::ostream* out)
{
    *out << broken.name;
}

// The parameter pairs a broken archive with a source, so every case runs on memory and on disk.
class ReaderRefuses : public ::testing::TestWithParam<std::tuple<BrokenCase, ArchiveSource>>
{
};

TEST_P(ReaderRefuses, RaisesCZipException)
{
    const auto& [broken, source] = GetParam();
    const std::string bytes = broken.build();
    if (broken.stage == Stage::eOpen) {
        try {
            // The constructor opens the archive, so the exception is expected from this line.
            OpenedArchive archive(bytes, source);
            FAIL() << "opened, with " << archive.count() << " entries";
        } catch (const CZipException& e) {
            EXPECT_EQ(e.GetCause(), broken.cause) << e.what();
        }
        // There is no archive to extract from after a refused opening.
        return;
    }
    // Stands outside the try block on purpose: if an archive of the eExtract stage is refused
    // already here, the exception escapes and fails the test.
    OpenedArchive archive(bytes, source);
    // The eExtract cases all come from oneEntry, so index 0 is the broken entry.
    ASSERT_EQ(archive.count(), 1u);
    try {
        const std::string data = archive.extract(0);
        FAIL() << "extracted " << data.size() << " bytes";
    } catch (const CZipException& e) {
        EXPECT_EQ(e.GetCause(), broken.cause) << e.what();
    }
}

// The bytes of a failed extraction are not left behind in the target, not
// even those of a longer content it held before.
TEST(ReaderRefuses, AFailedExtractionLeavesTheTargetEmpty)
{
    for (const ArchiveSource source : {ArchiveSource::eMemory, ArchiveSource::eDisk}) {
        for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
            // A wrong checksum can be noticed only after the data has been read to its end, so the
            // extraction fails late, when there is content to discard. The loops cover stored and
            // deflated data from both sources.
            OpenedArchive archive(oneEntry([](auto&, auto& e) { e.crc = 0x12345678; }, method), source);
            CZipMemFile target(Velk::OS::defaultEnv());
            // 5000 bytes against the entry's 47: merely overwriting the start would leave a long
            // rest behind.
            const std::string before(5000, 'x');
            target.Write(before.data(), before.size());
            EXPECT_THROW(archive.extractInto(0, target), CZipException);
            EXPECT_EQ(target.GetLength(), 0u);
            // The position must return to the start along with the length, or a later write would
            // begin behind the end.
            EXPECT_EQ(target.GetPosition(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Broken, ReaderRefuses,
                         ::testing::Combine(::testing::ValuesIn(kBrokenCases),
                                            ::testing::Values(ArchiveSource::eMemory, ArchiveSource::eDisk)),
                         [](const auto& info) {
                             // The source's name is appended because each case runs twice and test
                             // names must differ.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    sourceName(std::get<1>(info.param));
                         });

// A broken entry spoils only itself: the archive's other entries extract.
TEST(ReaderRefusesEntry, OtherEntriesStillExtract)
{
    ZipFixture zip;
    zip.addFile("good", kText, 8);
    // Both faults of this archive concern extraction, so it opens and counts four entries even
    // though the reader was not told to keep faulty ones.
    zip.addFile("encrypted", kText).flags = 0x0001;
    zip.addFile("bad-crc", kText, 8).crc = 1;
    zip.addFile("also-good", "tail");
    OpenedArchive archive(zip.bytes(), ArchiveSource::eMemory);
    ASSERT_EQ(archive.count(), 4u);
    EXPECT_EQ(archive.extract(0), kText);
    EXPECT_THROW(archive.extract(1), CZipException);
    EXPECT_THROW(archive.extract(2), CZipException);
    EXPECT_EQ(archive.extract(3), "tail");
    // Extracted a second time, after the two failures, to show that a failed extraction leaves the
    // reader usable for entries it has already served.
    EXPECT_EQ(archive.extract(0), kText);
}

} // namespace
