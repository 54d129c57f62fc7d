// Every archive of the third-party corpus, each with the verdict the reader
// must reach and why. Archives that open are checked for their entry count,
// for which entries extract and which raise, and for the first entry's name
// and, where it is short, its data. A corpus file missing from the table
// fails the test.
#include "tests/engine_read/ReaderTestSupport.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace velk_test;
namespace fs = std::filesystem;

namespace {

// Runs the archive reader over a directory of zip files and compares the outcome with a table
// holding one row per file. The rows are built by opens and refused, so that a row carries either
// a cause of refusal or the expected contents. The test indexes the rows by file name, walks the
// directory and reads each listed file into memory. For a refused row, opening must throw with the
// stated cause; for the others checkOpened extracts the entries one by one and, where the row
// gives nested counts, opens the extracted bytes as archives too. A last pass over the table
// catches rows that no file in the directory matched.
struct CorpusCase
{
    // Bare file name without a directory. It is the key of the lookup, so it must match the name
    // on disk exactly and be unique in the table.
    const char* file;
    // Selects which of the two groups of fields below the test reads; the other group keeps filler
    // values that are not compared.
    bool opens;
    // Not compared with anything: it goes into the trace printed with a failure, so it should say
    // why the verdict is right.
    const char* reason;
    // When it is refused:
    CZipException::ECause cause = CZipException::eGeneric;
    // When it opens:
    std::uint64_t entries = 0;
    // Zero-based entry indices. An entry not listed must extract without an exception, so {1, 3,
    // 4, 5} for six entries also demands that 0 and 2 succeed. An index at or past the entry count
    // would never be reached and so would check nothing.
    std::set<std::uint64_t> failingEntries; // extraction raises CZipException
    // Null skips the name check, which an archive with no entries needs; L"" is different and
    // demands that the first entry's name be empty.
    const wchar_t* firstName = nullptr;
    // nullopt skips the comparison, while "" demands that the entry extract to no bytes at all.
    // Leave it nullopt when entry 0 is in failingEntries, because the data of a failing entry is
    // never compared.
    std::optional<std::string> firstData;
    // Entries that are archives themselves, with their entry counts.
    std::vector<std::uint64_t> nestedEntryCounts;
};

// Builds a row for an archive that must open. The count, the failing set, the name and the data
// have no defaults, so each row has to state them or waive the name and data checks explicitly
// with nullptr and nullopt. Only the nested counts may be left out, which means that no entry is
// opened as an archive.
CorpusCase opens(const char* file, std::uint64_t entries, std::set<std::uint64_t> failing, const wchar_t* firstName,
                 std::optional<std::string> firstData, const char* reason, std::vector<std::uint64_t> nested = {})
{
    // The values are matched to the fields by position, so this list must follow the declaration
    // order of CorpusCase. File and reason have the same type, and swapping them would still
    // compile. The cause is a filler here, since it is read only for refused rows.
    return {file, true, reason, CZipException::eGeneric, entries, std::move(failing), firstName,
            std::move(firstData), std::move(nested)};
}

// Builds a row for an archive whose opening must throw. The cause is part of the verdict: a
// refusal with another cause fails, so damage (eBadArchive) and an unhandled feature
// (eUnsupported, as for multidisk.zip) are kept apart.
CorpusCase refused(const char* file, CZipException::ECause cause, const char* reason)
{
    // The five values after the cause are placeholders: the test moves on to the next file before
    // it would look at the count, names or data of a refused row.
    return {file, false, reason, cause, 0, {}, nullptr, std::nullopt, {}};
}

// The build has to define this macro as a string naming the directory of unpacked archives;
// without it the test does not compile.
const std::string kCorpus = VELK_CORPUS_DIR;

// clang-format off
const CorpusCase kCorpusCases[] = {
    opens("bigzero-zip.zip", 1, {}, L"bigzero.zip", std::nullopt,
          "one deflated entry of 4 MB of zeros, within DEFLATE's ratio"),
    refused("bogus.zip", CZipException::eBadArchive,
            "11 bytes: shorter than an end record"),
    opens("broken.zip", 6, {1, 3, 4, 5}, L"storedok", std::nullopt,
          "well-formed directory; the entries with a wrong CRC-32 (stored and deflated), a corrupt "
          "deflate stream and traditional encryption raise when extracted"),
    opens("cm-default.zip", 4, {}, L"compressable", "aaaaaaaaaaaaaa",
          "stored and deflated entries, small and large"),
    opens("encrypt-aes128-noentropy.zip", 2, {1}, L"plain", "plain\012",
          "AES entry (method 99) raises; the plain entry extracts"),
    opens("encrypt-aes128.zip", 2, {1}, L"plain", "plain\012",
          "AES entry (method 99) raises; the plain entry extracts"),
    opens("encrypt-aes192-noentropy.zip", 2, {1}, L"plain", "plain\012",
          "AES entry (method 99) raises; the plain entry extracts"),
    opens("encrypt-aes192.zip", 2, {1}, L"plain", "plain\012",
          "AES entry (method 99) raises; the plain entry extracts"),
    opens("encrypt-aes256-noentropy.zip", 2, {1}, L"plain", "plain\012",
          "AES entry (method 99) raises; the plain entry extracts"),
    opens("encrypt-aes256.zip", 2, {1}, L"plain", "plain\012",
          "AES entry (method 99) raises; the plain entry extracts"),
    opens("encrypt-none.zip", 2, {}, L"plain", "plain\012",
          "neither entry is actually encrypted"),
    opens("encrypt-pkware-noentropy.zip", 2, {1}, L"plain", "plain\012",
          "traditionally encrypted entry raises; the plain entry extracts"),
    opens("encrypt.zip", 2, {0}, L"encrypted", std::nullopt,
          "traditionally encrypted entry raises; the plain entry extracts"),
    opens("encrypt_plus_extra.zip", 2, {0}, L"encrypted", std::nullopt,
          "encrypted entry with an unknown extra field raises; the plain entry extracts"),
    opens("encrypt_plus_extra_modified_c.zip", 2, {0}, L"encrypted", std::nullopt,
          "unknown central extra field altered (not consulted); the encrypted entry raises"),
    opens("encrypt_plus_extra_modified_l.zip", 2, {0}, L"encrypted", std::nullopt,
          "unknown local extra field altered (not consulted); the encrypted entry raises"),
    opens("extra_field_align_1-0.zip", 1, {}, L"123", "1234",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_1-ef_00.zip", 1, {}, L"1", "1",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_1-ef_ff.zip", 1, {}, L"1", "1",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_1-ff.zip", 1, {}, L"123", "1234",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_2-0.zip", 1, {}, L"12", "1234",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_2-ef_00.zip", 1, {}, L"1", "1",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_2-ef_ff.zip", 1, {}, L"1", "1",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_2-ff.zip", 1, {}, L"12", "1234",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_3-0.zip", 1, {}, L"1", "1234",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_3-ef_00.zip", 1, {}, L"1", "1",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_3-ef_ff.zip", 1, {}, L"1", "1",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_3-ff.zip", 1, {}, L"1", "1234",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("extra_field_align_4-ff.zip", 1, {}, L"1", "12345",
          "extra blocks ending in padding shorter than a field header, or holding empty fields"),
    opens("filename_duplicate.zip", 2, {}, L"test1", "test1\012",
          "two entries with one name: duplicates are the package's concern, not the engine's"),
    opens("filename_duplicate_empty.zip", 2, {}, L"", "test1\012",
          "two entries with empty names"),
    opens("filename_empty.zip", 1, {}, L"", "",
          "one entry with an empty name"),
    opens("fileorder.zip", 2, {}, L"file1", "file1",
          "two stored entries"),
    opens("firstsecond-split-deflated.zip", 2, {}, L"first", "firstpart",
          "two deflated entries"),
    opens("firstsecond-split-stored.zip", 2, {}, L"first", "firstpart",
          "two stored entries"),
    opens("firstsecond.zip", 2, {}, L"firstsecond", "firstpartsecondpart",
          "a deflated and a stored entry"),
    opens("foo-stored.zip", 1, {}, L"foo", "foo",
          "one stored entry"),
    opens("gap-add.zip", 4, {0}, L"gap", std::nullopt,
          "unreferenced bytes between entries are allowed; entry 'gap' does not match its CRC-32"),
    opens("gap-delete.zip", 2, {0}, L"gap", std::nullopt,
          "unreferenced bytes between entries are allowed; entry 'gap' does not match its CRC-32"),
    opens("gap-replace.zip", 3, {0}, L"gap", std::nullopt,
          "unreferenced bytes between entries are allowed; entry 'gap' does not match its CRC-32"),
    opens("gap.zip", 3, {0}, L"gap", std::nullopt,
          "unreferenced bytes between entries are allowed; entry 'gap' does not match its CRC-32"),
    refused("incons-archive-comment-longer.zip", CZipException::eBadArchive,
            "the archive comment runs past the end of the file"),
    opens("incons-archive-comment-shorter.zip", 1, {}, L"a", "a",
          "bytes after the archive comment are ignored"),
    refused("incons-cdoffset.zip", CZipException::eBadArchive,
            "the central directory offset points past the end of the file"),
    refused("incons-central-compression-method.zip", CZipException::eBadArchive,
            "the central method (deflate) differs from the local one (stored)"),
    refused("incons-central-compsize-larger-toolarge.zip", CZipException::eBadArchive,
            "the central compressed size runs the data into the central directory"),
    refused("incons-central-compsize-larger.zip", CZipException::eBadArchive,
            "the central compressed size runs the data into the central directory"),
    opens("incons-central-compsize-smaller.zip", 1, {0}, L"aaaaaaaaa", std::nullopt,
          "the central compressed size cuts the deflate stream short: extraction raises"),
    opens("incons-central-crc.zip", 1, {0}, L"a", std::nullopt,
          "the central CRC-32 does not match the data: extraction raises"),
    opens("incons-central-date.zip", 1, {}, L"a", "a",
          "central and local dates differ; the central one is used"),
    refused("incons-central-file-comment-longer.zip", CZipException::eBadArchive,
            "an entry comment runs past the central directory"),
    refused("incons-central-file-comment-shorter.zip", CZipException::eBadArchive,
            "a shortened entry comment leaves bytes that are no central record"),
    refused("incons-central-magic-bad.zip", CZipException::eBadArchive,
            "the central record signature is damaged"),
    refused("incons-central-magic-bad2.zip", CZipException::eBadArchive,
            "the central record signature is damaged"),
    opens("incons-central-size-larger.zip", 1, {0}, L"a", std::nullopt,
          "a stored entry whose sizes differ: extraction raises"),
    opens("incons-data.zip", 1, {0}, L"a", std::nullopt,
          "data bytes altered: the CRC-32 does not match, extraction raises"),
    refused("incons-ef-central-size-wrong.zip", CZipException::eBadArchive,
            "a central extra field runs past the extra block"),
    opens("incons-ef-local-id-size.zip", 1, {}, L"a", "a",
          "a malformed local extra field: local extra fields are not consulted"),
    opens("incons-ef-local-id.zip", 1, {}, L"a", "a",
          "an altered local extra field id: local extra fields are not consulted"),
    opens("incons-ef-local-size.zip", 1, {0}, L"a", std::nullopt,
          "the local extra length is off by one, so the data starts a byte early: CRC-32 mismatch on "
          "extraction"),
    refused("incons-eocd-magic-bad.zip", CZipException::eBadArchive,
            "no end-of-central-directory signature"),
    refused("incons-file-count-high.zip", CZipException::eBadArchive,
            "32 entries declared where the central directory holds room for one"),
    refused("incons-file-count-low.zip", CZipException::eBadArchive,
            "2 entries declared, 3 records in the central directory"),
    refused("incons-file-count-overflow.zip", CZipException::eBadArchive,
            "a ZIP64 entry count near 2^63 disagrees with the end record"),
    refused("incons-local-compression-method.zip", CZipException::eBadArchive,
            "the local method differs from the central one"),
    opens("incons-local-compsize-larger.zip", 1, {}, L"a", "a",
          "local sizes are not consulted: the central directory is the authority"),
    opens("incons-local-compsize-smaller.zip", 1, {}, L"aaaaaaaaa", "aaaaaaaa",
          "local sizes are not consulted: the central directory is the authority"),
    opens("incons-local-crc.zip", 1, {}, L"a", "a",
          "the local CRC-32 is not consulted: the central directory is the authority"),
    refused("incons-local-filename-long.zip", CZipException::eBadArchive,
            "the local name length runs the header into the central directory"),
    refused("incons-local-filename-missing.zip", CZipException::eBadArchive,
            "the local header has no name"),
    refused("incons-local-filename-short.zip", CZipException::eBadArchive,
            "the local name is shorter than the central one"),
    refused("incons-local-filename.zip", CZipException::eBadArchive,
            "the local name differs from the central one"),
    refused("incons-local-magic-bad.zip", CZipException::eBadArchive,
            "the local header signature is damaged"),
    opens("incons-local-size-larger.zip", 1, {}, L"a", "a",
          "local sizes are not consulted: the central directory is the authority"),
    opens("junk-at-end.zip", 3, {}, L"test", "test\012",
          "bytes after the end record are ignored"),
    opens("junk-at-start.zip", 3, {}, L"test", "test\012",
          "4 bytes in front of an archive whose offsets were not adjusted: shifted by the distance"),
    opens("manyfiles-zip.zip", 7, {}, L"manyfiles.zip", std::nullopt,
          "seven deflated archives of 65,536 to 133,000 entries each, with 16-bit counts wrapped or "
          "wrong and ZIP64 records; every one opens completely",
          {70000, 133000, 65536, 70000, 70000, 70000, 70000}),
    refused("multidisk.zip", CZipException::eUnsupported,
            "the end record lies on disk 1 of a multi-disk archive"),
    opens("rename_ok.zip", 4, {}, L"file1", "Contents of first file.\012",
          "four stored entries"),
    opens("streamed-zip64.zip", 1, {}, L"-", "a\012",
          "a signed data descriptor with ZIP64 sizes after deflated data"),
    opens("streamed.zip", 1, {}, L"-", "a\012",
          "a signed data descriptor after deflated data"),
    opens("test-cp437-comment-utf-8.zip", 16, {}, L"\001\002\003\004\005\006\007\011\010\012\013\014\015\016\017\020", "",
          "16 entries whose names hold every code page 437 character; a UTF-8 archive comment"),
    opens("test-cp437-fc-utf-8-filename.zip", 1, {}, L"\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc", "",
          "a UTF-8 name without bit 11, with a matching Unicode Path field"),
    opens("test-cp437-fc.zip", 1, {}, L"testfile.txt", "",
          "a code page 437 archive comment"),
    opens("test-cp437.zip", 16, {}, L"\001\002\003\004\005\006\007\011\010\012\013\014\015\016\017\020", "",
          "16 entries whose names hold every code page 437 character"),
    opens("test-utf8-unmarked.zip", 1, {}, L"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u0107\u00e7\u0109\u00e9\u00e8\u00ea\u00eb\u0113", "",
          "a UTF-8 name without bit 11: valid UTF-8 is taken as such"),
    opens("test-utf8.zip", 1, {}, L"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u0107\u00e7\u0109\u00e9\u00e8\u00ea\u00eb\u0113", "",
          "a UTF-8 name with bit 11"),
    opens("test.zip", 3, {}, L"test", "test\012",
          "files and a directory entry"),
    opens("test2.zip", 1, {}, L"testfile.txt", "test",
          "one stored entry"),
    opens("testbuffer.zip", 1, {}, L"teststring.txt", std::nullopt,
          "one stored entry"),
    opens("testbzip2.zip", 1, {0}, L"abac-repeat.txt", std::nullopt,
          "bzip2 (method 12) is not supported: extraction raises"),
    opens("testchanged.zip", 4, {}, L"file1", "Contents of first file.\012",
          "four stored entries"),
    opens("testchangedlocal.zip", 4, {}, L"file1", "Contents of first file.\012",
          "four stored entries"),
    opens("testcomment.zip", 4, {}, L"file1", "Contents of first file.\012",
          "entry comments and an archive comment"),
    opens("testcomment13.zip", 2, {}, L"file1", "Contents of first file.\012",
          "entry comments"),
    opens("testcommentremoved.zip", 4, {}, L"file1", "Contents of first file.\012",
          "entries whose comments were removed"),
    opens("testdeflated.zip", 1, {}, L"abac-repeat.txt", std::nullopt,
          "one deflated entry"),
    opens("testdeflated2.zip", 2, {}, L"abac-repeat2.txt", std::nullopt,
          "two deflated entries"),
    opens("testdir.zip", 2, {}, L"testdir\\", "",
          "two directory entries"),
    opens("testempty.zip", 0, {}, nullptr, std::nullopt,
          "an end record alone: an empty archive"),
    opens("testextrabytes.zip", 1, {}, L"testfile.txt", "",
          "bytes after the end record are ignored"),
    opens("testfile-UTF8.zip", 1, {}, L"\u00c4\u00d6\u00dc\u00df\u00e4\u00f6\u00fc", "",
          "a UTF-8 name with bit 11"),
    opens("testfile-cp437.zip", 1, {}, L"\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5\u00c9", "",
          "a code page 437 name"),
    opens("testfile-lzma.zip", 1, {0}, L"abac-repeat.txt", std::nullopt,
          "LZMA (method 14) is not supported: extraction raises"),
    opens("testfile-plus-extra.zip", 1, {}, L"testfile.txt", "",
          "an unknown extra field"),
    opens("testfile-stored-dos.zip", 1, {}, L"abac-repeat.txt", std::nullopt,
          "made by MS-DOS"),
    opens("testfile-xz.zip", 1, {0}, L"abac-repeat.txt", std::nullopt,
          "XZ (method 95) is not supported: extraction raises"),
    opens("testfile.zip", 1, {}, L"testfile.txt", "",
          "one empty stored entry"),
    opens("testfile0.zip", 1, {}, L"testfile.txt", "",
          "one empty stored entry"),
    opens("testfile2014.zip", 1, {}, L"testfile.txt", "",
          "one empty stored entry"),
    opens("teststdin.zip", 1, {}, L"teststring.txt", std::nullopt,
          "one stored entry"),
    opens("teststored.zip", 1, {}, L"abac-repeat.txt", std::nullopt,
          "one stored entry"),
    opens("utf-8-standardization-input.zip", 1, {}, L"ibm437-\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8.txt", "Just some placeholder text.",
          "a code page 437 name with a matching Unicode Path field"),
    opens("utf-8-standardization-output.zip", 1, {}, L"ibm437-\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8.txt", "Some new content for the file.",
          "a UTF-8 name with bit 11"),
    opens("zip-in-archive-comment.zip", 1, {}, L"testfile.txt", "",
          "a ZIP64 archive inside the archive comment: the archive whose end record's comment holds it, "
          "and whose offsets hold as recorded, is the one read"),
    opens("zip64-3mf.zip", 1, {}, L"-", "a\012",
          "end record fields all at their maximum, the values in the ZIP64 end record"),
    opens("zip64.zip", 1, {}, L"-", "a\012",
          "ZIP64 end record and locator, ZIP64 sizes in the local header"),
};
// clang-format on

void checkOpened(const CorpusCase& c, OpenedArchive& archive)
{
    // A wrong count ends this function at once, because the name check and the loop below rely on
    // the table's indices fitting the archive. It leaves only checkOpened, so the caller still
    // goes on to the next file.
    ASSERT_EQ(archive.count(), c.entries);
    // A row that gives a name must have at least one entry, since header(0) is asked for without a
    // further check; the count comparison above has already tied the archive to the row. The empty
    // archive testempty.zip passes null and skips this.
    if (c.firstName) {
        // The expected name is decoded wide text, not the raw bytes of the archive, so this also
        // checks the choice of encoding: a code page 437 name and a UTF-8 name with the same
        // letters have the same expected value.
        EXPECT_EQ(archive.header(0).fileName, c.firstName);
    }
    // Every entry is tried even after an earlier one has failed its check, so one run reports all
    // the wrong entries of an archive.
    for (std::uint64_t i = 0; i < archive.count(); ++i) {
        if (c.failingEntries.count(i)) {
            // Any CZipException will do, whatever its cause. No exception, or one of another type,
            // is a failure, so a corrupt entry that quietly yields data is caught.
            EXPECT_THROW(archive.extract(i), CZipException) << "entry " << i;
            // A failing entry yields no data, so neither the content check nor the nested check
            // applies to it.
            continue;
        }
        // Declared outside the macro because the statement given to EXPECT_NO_THROW runs in a
        // block of its own, and the bytes are needed after it. If extraction throws, the string
        // stays empty and the checks below still run on it.
        std::string data;
        EXPECT_NO_THROW(data = archive.extract(i)) << "entry " << i;
        // The index is tested first because firstData describes entry 0 alone; the optional is
        // dereferenced only once it is known to hold a value.
        if (i == 0 && c.firstData) {
            // Compares length as well as content, so a lost or added final newline fails:
            // "test\012" is five bytes. The expected text comes from a plain literal, which would
            // be cut at an embedded zero byte.
            EXPECT_EQ(data, *c.firstData);
        }
        // The counts are matched to entries by position, from entry 0 on. An empty list therefore
        // opens nothing, and entries past the end of the list are treated as ordinary data.
        if (i < c.nestedEntryCounts.size()) {
            // The extracted bytes are opened straight from memory, and data is declared before
            // nested so that it outlives it. A CZipException thrown here is not caught in this
            // function: it ends the checks of this archive and reaches the caller's handler, which
            // reports it as a refusal.
            OpenedArchive nested(data, ArchiveSource::eMemory);
            // Compares the full count, not its low 16 bits. Of the counts in the manyfiles row,
            // 70,000 would wrap to 4,464, 133,000 to 1,928 and 65,536 to 0, so a reader that
            // trusted a wrapped 16-bit field would fail here.
            EXPECT_EQ(nested.count(), c.nestedEntryCounts[i]) << "nested archive " << i;
            // Runs to the count the archive reports and not to the expected one, so the indices
            // stay in range even after a mismatch above. For the manyfiles row this extracts
            // 548,536 entries in all, which makes it by far the largest number of extractions
            // asked for by one row.
            for (std::uint64_t k = 0; k < nested.count(); ++k)
                EXPECT_NO_THROW(nested.extract(k)) << "nested archive " << i << ", entry " << k;
        }
    }
}

// Compares table and directory both ways. Only a duplicate row or an absent directory stops the
// test early; a wrong verdict is recorded and the walk continues, so one run shows every archive
// that disagrees. An exception that is not a CZipException is not handled here and would end the
// whole test.
TEST(Corpus, EveryArchiveGetsItsVerdict)
{
    // Holds pointers into kCorpusCases, which lives as long as the program, so no row is copied.
    std::map<std::string, const CorpusCase*> table;
    // emplace leaves the first row in place when the name is already known and returns false in
    // second. Without this assertion a second row for the same file would never be used, and the
    // pass at the end would not notice, since the file itself was seen.
    for (const CorpusCase& c : kCorpusCases)
        ASSERT_TRUE(table.emplace(c.file, &c).second) << "listed twice: " << c.file;

    // Checked first because directory_iterator throws on a path that does not exist; this gives a
    // message that says how to get the corpus instead.
    ASSERT_TRUE(fs::is_directory(kCorpus)) << kCorpus << " is missing: scripts/setup-corpus.sh unpacks it";
    // Collects the names met on disk, for the reverse comparison after the walk.
    std::set<std::string> seen;
    // The order of the walk is unspecified and subdirectories are not entered, so no check may
    // depend on which archive came before.
    for (const auto& item : fs::directory_iterator(kCorpus)) {
        // Drops the directory part, because the table is keyed by bare names.
        const std::string file = item.path().filename().string();
        // The licence text and dot files are not archives and need no row. Anything else in the
        // directory, whatever its extension, must have one.
        if (file == "LICENSE" || file.front() == '.')
            continue;
        // Recorded before the lookup and before opening, so a file with a wrong verdict is not
        // reported a second time as absent from the corpus.
        seen.insert(file);
        const auto row = table.find(file);
        if (row == table.end()) {
            // Does not end the test, so adding several archives at once lists all the rows still
            // to be written.
            ADD_FAILURE() << "corpus file without a verdict: " << file;
            continue;
        }
        const CorpusCase& c = *row->second;
        // Adds the file name and the reason to each failure until the end of this loop pass,
        // including those raised inside checkOpened, whose own messages give only entry numbers.
        SCOPED_TRACE(file + ": " + c.reason);
        // Read outside both try blocks, so an exception thrown while reading the file cannot pass
        // for the expected refusal.
        const std::string bytes = readFileBytes(item.path().string());
        if (!c.opens) {
            try {
                // The refusal must come from this constructor. An archive that opens and raises
                // only on extraction belongs in the table as opens with failing entries, as
                // incons-central-crc.zip does.
                OpenedArchive archive(bytes, ArchiveSource::eMemory);
                // Reached only when the constructor did not throw; the entry count shows what the
                // reader made of an archive it should have refused.
                ADD_FAILURE() << "opened with " << archive.count() << " entries";
            } catch (const CZipException& e) {
                // Throwing is not enough: the cause must match too. The exception's own text is
                // printed on a mismatch, to show which check refused the archive.
                EXPECT_EQ(e.GetCause(), c.cause) << e.what();
            }
            // Keeps refused rows away from the code below, where the same exception counts as a
            // failure.
            continue;
        }
        // Covers the checks as well as the opening, so a CZipException from reading a header or
        // opening a nested archive is also reported against this file and does not end the walk.
        try {
            OpenedArchive archive(bytes, ArchiveSource::eMemory);
            checkOpened(c, archive);
        } catch (const CZipException& e) {
            // The trace already names the file, so the message adds only the reader's own
            // explanation.
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
    // Catches what the walk cannot: a row whose file was renamed, removed or never unpacked would
    // otherwise go untested without a sign. These failures do not stop the loop, so all such rows
    // are listed.
    for (const CorpusCase& c : kCorpusCases)
        EXPECT_TRUE(seen.count(c.file)) << "listed but not in the corpus: " << c.file;
}

} // namespace
