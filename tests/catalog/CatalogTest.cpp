// ZipCatalog: the entries as the central directory describes them, each
// entry read or checked on its own in bounded memory, and a fault of one
// entry kept to that entry.
#include "tests/fixtures/AllocationProbe.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/ZipFixture.h"

#include <Velk/Serialization/ZipCatalog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipCatalog;
using Velk::Serialization::ZipCatalogEntry;
using velk_test::TempDir;
using velk_test::ZipFixture;

// Exercises ZipCatalog over archives built by ZipFixture, from well-formed ones to ones with a
// single broken field or a missing tail. A test adds entries, alters their fields, turns the
// fixture into bytes or a file, opens a catalog on it and compares listing and reading separately,
// since some faults show only when an entry is read. Catalogs are held in a CatalogPtr, whose
// deleter hands them back to ZipCatalog::destroy() instead of using delete. FixtureCatalog and
// readEntry() carry the steps most tests share: the first keeps bytes and catalog together, the
// second turns a read into one comparable string.
struct CatalogDeleter
{
    void operator()(ZipCatalog* catalog) const { ZipCatalog::destroy(catalog); }
};
using CatalogPtr = std::unique_ptr<ZipCatalog, CatalogDeleter>;

// The catalog over a fixture's bytes, which it keeps while it lives.
struct FixtureCatalog
{
    // Members are initialised in the order they are declared, not as listed here: bytes and fault
    // must exist before open() reads the one and may write the other. Moving catalog up in the
    // struct would break that, and would also destroy the bytes before the catalog that uses them.
    explicit FixtureCatalog(const ZipFixture& zip)
        : bytes(zip.bytes()),
          catalog(ZipCatalog::open(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), fault))
    {
    }

    const std::string bytes;
    std::string fault;
    // A const unique_ptr can be neither copied nor moved, so the whole struct stays where it was
    // built and the pointer given to open() keeps pointing into bytes.
    const CatalogPtr catalog;
};

// The entry's data as read() gives it, or the fault prefixed with "fault: ".
std::string readEntry(const ZipCatalog& catalog, std::uint64_t index)
{
    std::string data;
    std::string fault;
    // The sink returns true to ask for the next piece; returning false would end the read.
    const bool read = catalog.read(
        index,
        [&](const unsigned char* piece, std::size_t size) {
            data.append(reinterpret_cast<const char*>(piece), size);
            return true;
        },
        fault);
    // Each use also checks the contract between the two results: a successful read leaves the
    // fault empty, and a failed one gives a reason.
    EXPECT_EQ(read, fault.empty());
    return read ? data : "fault: " + fault;
}

TEST(Catalog, ListsWhatTheDirectoryDeclares)
{
    ZipFixture zip;
    // The upper 16 bits of the external attributes hold the Unix mode, here a directory with
    // permissions 750. The value is or-ed in, so attribute bits the fixture has already set
    // remain.
    zip.addDirectory("docs").externalAttr |= 0040750u << 16;
    velk_test::FixtureEntry& stored = zip.addFile("docs/a.txt", "stored bytes");
    stored.centralExtra = ZipFixture::timestampField(1600000000);
    stored.externalAttr = 0100600u << 16;
    const std::string text(5000, 'z');
    zip.addFile("docs/b.txt", text, 8);
    // Only the declared method is changed to 12; the entry is there to be listed, and its data is
    // not expected to be decoded.
    zip.addFile("c.bin", "x").method = 12;
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const CatalogPtr& catalog = opened.catalog;
    std::string fault;
    ASSERT_EQ(catalog->entries(), 4u);
    // Valid indexes run from 0 to entries() - 1, so 4 is the first one past the end and gives null
    // rather than an entry.
    EXPECT_EQ(catalog->entry(4), nullptr);

    const ZipCatalogEntry& dir = *catalog->entry(0);
    // Names come back with backslashes as delimiters, and a directory keeps a trailing one.
    EXPECT_EQ(dir.name, L"docs\\");
    EXPECT_TRUE(dir.isDirectory);

    const ZipCatalogEntry& a = *catalog->entry(1);
    EXPECT_EQ(a.name, L"docs\\a.txt");
    EXPECT_FALSE(a.isDirectory);
    // "stored bytes" has 12 characters, and a stored entry has the same size compressed and
    // uncompressed.
    EXPECT_EQ(a.size, 12u);
    EXPECT_EQ(a.compressedSize, 12u);
    EXPECT_EQ(a.method, 0);
    EXPECT_EQ(a.crc32, ZipFixture::crc32("stored bytes"));
    EXPECT_EQ(a.modificationTime, 1600000000);
    // The mode is the upper half of the external attributes, so 0100600 shifted left by 16 comes
    // back as 0100600: a regular file that only its owner reads and writes.
    EXPECT_EQ(a.mode, 0100600u);
    EXPECT_EQ(a.fault, "");

    const ZipCatalogEntry& b = *catalog->entry(2);
    EXPECT_EQ(b.method, 8);
    EXPECT_EQ(b.size, text.size());
    EXPECT_EQ(b.compressedSize, ZipFixture::deflate(text).size());
    EXPECT_EQ(b.crc32, ZipFixture::crc32(text));

    // An unknown method lists; only reading it fails.
    EXPECT_EQ(catalog->entry(3)->method, 12);
    EXPECT_EQ(catalog->entry(3)->fault, "");
    EXPECT_STREQ(ZipCatalog::methodName(12), "bzip2");
    EXPECT_STREQ(ZipCatalog::methodName(8), "deflate");
    // A method number without a known name gives null, so a caller must test the result before
    // using it as a string.
    EXPECT_EQ(ZipCatalog::methodName(7), nullptr);

    EXPECT_EQ(readEntry(*catalog, 1), "stored bytes");
    EXPECT_EQ(readEntry(*catalog, 2), text);
    EXPECT_EQ(readEntry(*catalog, 3), "fault: compression method not supported: bzip2, method 12");
    // Reading a directory succeeds without delivering data; the empty string here is not a fault,
    // which would carry the prefix.
    EXPECT_EQ(readEntry(*catalog, 0), "");
    EXPECT_EQ(readEntry(*catalog, 4), "fault: no entry with this index");
}

TEST(Catalog, OpensAFileAsItOpensItsBytes)
{
    TempDir dir;
    ZipFixture zip;
    zip.addFile("one.txt", "first", 8);
    zip.addFile("two.txt", "second");
    zip.writeTo(dir.file("a.zip"));

    std::string fault;
    const CatalogPtr catalog(ZipCatalog::open(dir.wideFile("a.zip").c_str(), fault));
    ASSERT_TRUE(catalog) << fault;
    ASSERT_EQ(catalog->entries(), 2u);
    EXPECT_EQ(catalog->entry(1)->name, L"two.txt");
    EXPECT_EQ(readEntry(*catalog, 0), "first");
    // check() takes no sink: it reports whether the entry reads correctly without handing out its
    // bytes.
    EXPECT_TRUE(catalog->check(1, fault)) << fault;
}

TEST(Catalog, OpensAnArchiveTheHostReadsForIt)
{
    ZipFixture zip;
    zip.addFile("one.txt", "first", 8);
    zip.addFile("two.txt", "second");
    const std::string bytes = zip.bytes();
    // Reads past a limit fail, as a file cut short by its host would.
    std::size_t readable = bytes.size();
    // A callback either fills all count bytes and returns true, or sets the fault and returns
    // false. The limit is captured by reference, so lowering it later makes the same callback fail
    // for a catalog that is already open.
    const ZipCatalog::ReadAt readAt = [&](std::uint64_t offset, unsigned char* buffer, std::size_t count,
                                          std::string& readFault) {
        if (offset + count > readable) {
            readFault = "the host's read failed";
            return false;
        }
        std::copy_n(bytes.data() + offset, count, buffer);
        return true;
    };

    std::string fault;
    // The archive's size is passed separately because the callback can only answer for given
    // offsets, and the end record is looked for from the end.
    const CatalogPtr catalog(ZipCatalog::open(readAt, bytes.size(), fault));
    ASSERT_TRUE(catalog) << fault;
    ASSERT_EQ(catalog->entries(), 2u);
    EXPECT_EQ(catalog->entry(1)->name, L"two.txt");
    EXPECT_EQ(readEntry(*catalog, 0), "first");
    EXPECT_EQ(readEntry(*catalog, 1), "second");

    // A read that fails is the entry's fault, and one at open the archive's.
    readable = 0;
    EXPECT_FALSE(catalog->check(1, fault));
    EXPECT_EQ(fault, "the host's read failed");
    // Wrapping the result in a temporary CatalogPtr destroys the catalog should open()
    // unexpectedly succeed.
    EXPECT_FALSE(CatalogPtr(ZipCatalog::open(readAt, bytes.size(), fault)));
    EXPECT_EQ(fault, "the host's read failed");
    // An empty callback must be refused rather than called, since calling an empty std::function
    // throws.
    EXPECT_FALSE(CatalogPtr(ZipCatalog::open(ZipCatalog::ReadAt(), bytes.size(), fault)));
}

// An archive whose end records or central directory are gone, and what the
// scan of its local headers recovers from it.
struct RecoveryCase
{
    const char* name;
    // Fills the fixture; entries must go in through addNamedFile(), because the test expects each
    // content to be "data of " and the name.
    std::function<void(ZipFixture&)> build;
    // Where the bytes are cut: before this string's first occurrence, plus
    // `past` bytes.
    std::string cutBefore;
    // With 0 the matched string itself is cut off too; a larger value keeps that many bytes from
    // its start.
    std::size_t past;
    std::vector<std::string> recovered; // the names, in file order
    std::string unread;                 // held in the one description, or empty for none
};

class CatalogRecovery : public ::testing::TestWithParam<RecoveryCase>
{
};

// Cuts an archive so that open() must fail, then expects recover() to list exactly the whole
// entries and to describe at most one place it could not read. The failed open() comes first,
// since a case that still opened normally would prove nothing about recovery.
TEST_P(CatalogRecovery, ReadsTheEntriesWhoseHeadersAndDataAreWhole)
{
    const RecoveryCase& test = GetParam();
    ZipFixture zip;
    test.build(zip);
    const std::string whole = zip.bytes();
    // find() gives the first occurrence, so the string must not appear earlier in the archive. An
    // entry's name is met first in its local header, ahead of its data and the central directory.
    const std::size_t cut = whole.find(test.cutBefore);
    ASSERT_NE(cut, std::string::npos);
    TempDir dir;
    velk_test::writeFileBytes(dir.file("cut.zip"), whole.substr(0, cut + test.past));

    std::string fault;
    EXPECT_FALSE(CatalogPtr(ZipCatalog::open(dir.wideFile("cut.zip").c_str(), fault)));
    std::vector<std::string> unread;
    const CatalogPtr catalog(ZipCatalog::recover(dir.wideFile("cut.zip").c_str(), unread, fault));
    ASSERT_TRUE(catalog) << fault;
    ASSERT_EQ(catalog->entries(), test.recovered.size());
    for (std::size_t i = 0; i < test.recovered.size(); ++i) {
        const std::string& name = test.recovered[i];
        // Widening char by char is enough because the names in the cases are ASCII; the slashes
        // are then turned into the catalog's backslashes.
        std::wstring wide(name.begin(), name.end());
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        EXPECT_EQ(catalog->entry(i)->name, wide);
        EXPECT_EQ(readEntry(*catalog, i), "data of " + name);
        // The size must be right even where a data descriptor puts it after the data instead of in
        // the local header.
        EXPECT_EQ(catalog->entry(i)->size, ("data of " + name).size());
    }
    if (test.unread.empty()) {
        // front() is evaluated only when the check fails, that is, when there is an element to
        // show.
        EXPECT_TRUE(unread.empty()) << unread.front();
    } else {
        ASSERT_EQ(unread.size(), 1u);
        EXPECT_NE(unread[0].find(test.unread), std::string::npos) << unread[0];
    }
}

// Derives the content from the name, which lets the test work out the expected data from the list
// of recovered names alone.
void addNamedFile(ZipFixture& zip, const std::string& name, std::uint16_t method,
                  velk_test::DataDescriptor descriptor = velk_test::DataDescriptor::eNone)
{
    zip.addFile(name, "data of " + name, method).descriptor = descriptor;
}

INSTANTIATE_TEST_SUITE_P(
    Archives, CatalogRecovery,
    ::testing::Values(
        RecoveryCase{"CutInsideAnEntrysData",
                     [](ZipFixture& zip) {
                         // The cut keeps 8 bytes from the name "c.txt" in its local header: the 5
                         // of the name and 3 more. The 13 bytes of "data of c.txt" cannot all be
                         // there, so that entry is reported and the two before it are recovered.
                         addNamedFile(zip, "a.txt", 0);
                         addNamedFile(zip, "dir/b.txt", 8);
                         addNamedFile(zip, "c.txt", 0);
                     },
                     "c.txt", 8, {"a.txt", "dir/b.txt"}, "'c.txt' at offset"},
        RecoveryCase{"DirectoryGoneWithDataDescriptors",
                     [](ZipFixture& zip) {
                         // A deflate stream marks its own end, so the scan can find the descriptor
                         // behind it, with or without a signature. The cut at the first central
                         // directory header drops the directory and the end record together.
                         addNamedFile(zip, "signed.txt", 8, velk_test::DataDescriptor::eSigned);
                         addNamedFile(zip, "bare.txt", 8, velk_test::DataDescriptor::eUnsigned);
                         addNamedFile(zip, "plain.txt", 0);
                     },
                     "PK\x01\x02", 0, {"signed.txt", "bare.txt", "plain.txt"}, ""},
        RecoveryCase{"EndRecordCutShort",
                     [](ZipFixture& zip) {
                         // An end record has at least 22 bytes and only 10 are kept. The central
                         // directory is still whole here, but nothing valid points to it.
                         addNamedFile(zip, "a.txt", 8);
                         addNamedFile(zip, "b.txt", 0);
                     },
                     "PK\x05\x06", 10, {"a.txt", "b.txt"}, ""},
        RecoveryCase{"StoredWithADataDescriptorEndsTheScan",
                     [](ZipFixture& zip) {
                         // Stored data has no end mark, and with a descriptor its size comes only
                         // after it, so the scan cannot tell where b.txt ends. It stops there, and
                         // c.txt is not recovered although its bytes are intact.
                         addNamedFile(zip, "a.txt", 8);
                         addNamedFile(zip, "b.txt", 0, velk_test::DataDescriptor::eSigned);
                         addNamedFile(zip, "c.txt", 0);
                     },
                     "PK\x01\x02", 0, {"a.txt"}, "'b.txt' at offset"},
        RecoveryCase{"BytesThatAreNoLocalHeader",
                     [](ZipFixture& zip) {
                         addNamedFile(zip, "a.txt", 0);
                         addNamedFile(zip, "b.txt", 8);
                         // These bytes follow the last entry, so both entries are recovered and
                         // the description concerns only what comes after them.
                         zip.gapBeforeCentralDir = "not a header";
                     },
                     "PK\x01\x02", 0, {"a.txt", "b.txt"}, "no local header there"}),
    [](const ::testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

struct ArchiveFaultCase
{
    const char* name;
    // Puts the archive at the given path, or leaves it out, as the case of the missing file does.
    std::function<void(const std::string& path)> write;
    std::string fault; // held in the fault open() gives
};

// The system's own wording for a missing file differs between Windows
// versions and Wine; the fault names the file either way.
#ifdef _WIN32
const std::string kMissingFileFault = "a.zip: ";
#else
const std::string kMissingFileFault = "a.zip: No such file or directory";
#endif

class CatalogArchiveFault : public ::testing::TestWithParam<ArchiveFaultCase>
{
};

// These faults belong to the archive as a whole, so open() gives null and there is no entry to
// attach them to. The text is searched for rather than compared, because the message may hold
// more, such as the path.
TEST_P(CatalogArchiveFault, GivesNoCatalog)
{
    TempDir dir;
    GetParam().write(dir.file("a.zip"));
    std::string fault;
    const CatalogPtr catalog(ZipCatalog::open(dir.wideFile("a.zip").c_str(), fault));
    EXPECT_FALSE(catalog);
    EXPECT_NE(fault.find(GetParam().fault), std::string::npos) << fault;
}

// The cases fail at successive stages: opening the file, finding the end record, and reading the
// directory it points to. The plain text has 300 bytes, more than the 22 of a minimal end record,
// so it is not merely too short.
INSTANTIATE_TEST_SUITE_P(
    Archives, CatalogArchiveFault,
    ::testing::Values(
        ArchiveFaultCase{"Missing", [](const std::string&) {}, kMissingFileFault},
        ArchiveFaultCase{"PlainText",
                         [](const std::string& path) { velk_test::writeFileBytes(path, std::string(300, 't')); },
                         "no end-of-central-directory record"},
        ArchiveFaultCase{"DirectoryRecordBroken",
                         [](const std::string& path) {
                             // The record's signature is replaced, so the directory cannot be
                             // walked. Unlike the broken fields of the entry faults, this costs
                             // the whole catalog.
                             ZipFixture zip;
                             zip.addFile("a", "x").centralSignature = 0x12345678;
                             zip.writeTo(path);
                         },
                         "central directory"}),
    [](const ::testing::TestParamInfo<ArchiveFaultCase>& info) { return info.param.name; });

// One broken entry between two good ones: the catalog opens, the good ones
// list and read, and the broken one has its fault when listed or when read.
struct EntryFaultCase
{
    const char* name;
    // Called once all three entries are in the fixture and before its bytes are made, so a change
    // to a field reaches the archive.
    std::function<void(ZipFixture& zip, velk_test::FixtureEntry& bad)> breakEntry;
    // True for faults the central directory alone reveals; false for those that need the local
    // header, the data or the method's decoder.
    bool faultListed; // the fault shows in the listing already
    std::string fault;
};

class CatalogEntryFault : public ::testing::TestWithParam<EntryFaultCase>
{
};

TEST_P(CatalogEntryFault, StaysWithItsEntry)
{
    const EntryFaultCase& c = GetParam();
    ZipFixture zip;
    zip.addFile("before.txt", "good one", 8);
    // The content has 3016 bytes, 3000 of them equal, so it deflates to very little. The cases
    // rely on that length: a declared 100 is too small and 4000 too large.
    velk_test::FixtureEntry& bad = zip.addFile("bad.txt", std::string(3000, 'b') + "the broken entry", 8);
    zip.addFile("after.txt", "good two");
    c.breakEntry(zip, bad);
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const CatalogPtr& catalog = opened.catalog;
    std::string fault;
    ASSERT_EQ(catalog->entries(), 3u);
    EXPECT_EQ(catalog->entry(0)->fault, "");
    EXPECT_EQ(catalog->entry(2)->fault, "");
    // The neighbours are read before the broken entry, and their data must be exact, not just free
    // of faults.
    EXPECT_EQ(readEntry(*catalog, 0), "good one");
    EXPECT_EQ(readEntry(*catalog, 2), "good two");

    const ZipCatalogEntry& listed = *catalog->entry(1);
    if (c.faultListed)
        EXPECT_EQ(listed.fault, c.fault);
    else
        EXPECT_EQ(listed.fault, "");
    // check() and read() must give the same fault, and a fault already listed is repeated when the
    // entry is read.
    EXPECT_FALSE(catalog->check(1, fault));
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(readEntry(*catalog, 1), "fault: " + c.fault);
}

// Each case changes as little as its fault needs and leaves the rest valid, so an earlier check
// does not hide the one meant. The corrupt payload, for instance, fails at once: the low bits of
// 0xff announce a final block of type 3, which deflate reserves.
INSTANTIATE_TEST_SUITE_P(
    Entries, CatalogEntryFault,
    ::testing::Values(
        EntryFaultCase{"CrcMismatch", [](ZipFixture&, auto& e) { e.crc = 0x12345678; }, false, "CRC-32 mismatch"},
        EntryFaultCase{"UnsupportedMethod", [](ZipFixture&, auto& e) { e.method = 14; }, false,
                       "compression method not supported: LZMA, method 14"},
        EntryFaultCase{"UnknownMethod", [](ZipFixture&, auto& e) { e.method = 77; }, false,
                       "compression method not supported: unknown, method 77"},
        EntryFaultCase{"Encrypted", [](ZipFixture&, auto& e) { e.flags = 0x0001; }, false,
                       "encrypted entries are not supported"},
        EntryFaultCase{"CorruptData", [](ZipFixture&, auto& e) { e.payload = std::string(40, '\xff'); }, false,
                       "compressed data is corrupt"},
        EntryFaultCase{"TruncatedData",
                       [](ZipFixture&, auto& e) { e.payload = ZipFixture::deflate(e.data).substr(0, 20); }, false,
                       "compressed data is corrupt"},
        EntryFaultCase{"DeclaredSizeTooSmall", [](ZipFixture&, auto& e) { e.uncompressedSize = 100; }, false,
                       "inflated data does not have the declared size"},
        EntryFaultCase{"DeclaredSizeTooLarge", [](ZipFixture&, auto& e) { e.uncompressedSize = 4000; }, false,
                       "inflated data does not have the declared size"},
        EntryFaultCase{"ImplausibleSize",
                       [](ZipFixture&, auto& e) {
                           // A size of 2^40 bytes does not fit the 32-bit field, so the entry
                           // needs the ZIP64 sizes. Deflate expands by roughly 1000 to 1 at most,
                           // so the few compressed bytes here cannot hold it, and the claim is
                           // refused by comparing sizes.
                           e.zip64 = velk_test::kZip64Sizes;
                           e.uncompressedSize = 1ull << 40;
                       },
                       false,
                       "declared size beyond what the compressed data can hold"},
        EntryFaultCase{"LocalNameDiffers", [](ZipFixture&, auto& e) { e.localName = "other.txt"; }, false,
                       "local header name differs from the central directory"},
        EntryFaultCase{"LocalSignatureMissing", [](ZipFixture&, auto& e) { e.localSignature = 0; }, false,
                       "local header signature missing"},
        EntryFaultCase{"DataPastTheEntries", [](ZipFixture&, auto& e) { e.compressedSize = 1u << 30; }, true,
                       "entry data runs past the archive's entries"},
        EntryFaultCase{"OnAnotherDisk", [](ZipFixture&, auto& e) { e.diskStart = 1; }, true,
                       "entry on another disk: multi-disk archives are not supported"},
        EntryFaultCase{"ExtraFieldRunsOver",
                       [](ZipFixture&, auto& e) { e.centralExtra = std::string("\x01\x00\x40\x00", 4); }, true,
                       "extra field runs past its header"}),
    [](const ::testing::TestParamInfo<EntryFaultCase>& info) { return info.param.name; });

TEST(Catalog, OverlappingEntriesAreBothFaulty)
{
    // The third entry's local header offset points at the first's, so the
    // two share their bytes; the second stays readable.
    ZipFixture zip;
    zip.addFile("first.txt", "shared");
    zip.addFile("second.txt", "alone");
    // The name repeats the first entry's so that it agrees with the local header at offset 0; with
    // another name the entry would have a second fault.
    zip.addFile("first.txt", "shared").offset = 0;
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const CatalogPtr& catalog = opened.catalog;
    ASSERT_EQ(catalog->entries(), 3u);
    // The shared offset is visible in the central directory, so both entries are faulty in the
    // listing, before anything is read.
    EXPECT_EQ(catalog->entry(0)->fault, "entries overlap");
    EXPECT_EQ(catalog->entry(1)->fault, "");
    EXPECT_EQ(catalog->entry(2)->fault, "entries overlap");
    EXPECT_EQ(readEntry(*catalog, 1), "alone");
    EXPECT_EQ(readEntry(*catalog, 2), "fault: entries overlap");
}

TEST(Catalog, EntriesWhoseBytesReachIntoTheNextAreFaultyWhenRead)
{
    // The second entry's declared size takes in the third's local header:
    // the listing shows all three, reading finds the two sharing bytes.
    ZipFixture zip;
    zip.addFile("first.txt", "alone");
    velk_test::FixtureEntry& reaching = zip.addFile("second.txt", "reaching");
    zip.addFile("third.txt", "reached");
    // The size is 42: the 8 bytes of "reaching", the 30 fixed bytes of the next local header and
    // the first 4 of its name. Both sizes are set because a stored entry with unequal sizes would
    // be wrong in another way.
    reaching.compressedSize = reaching.uncompressedSize = 8 + 30 + 4;
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const CatalogPtr& catalog = opened.catalog;
    ASSERT_EQ(catalog->entries(), 3u);
    // Where an entry's data begins depends on lengths in its local header, so the listing leaves
    // this overlap unreported.
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(catalog->entry(i)->fault, "");
    // The reached entry is read first, which shows that its fault does not depend on the reaching
    // entry having been read before.
    EXPECT_EQ(readEntry(*catalog, 2), "fault: entries overlap");
    EXPECT_EQ(readEntry(*catalog, 1), "fault: entries overlap");
    EXPECT_EQ(readEntry(*catalog, 0), "alone");
}

TEST(Catalog, ReadsInBoundedPiecesWithBoundedMemory)
{
    // Deflated and stored entries several times the piece size.
    std::string text;
    // Multiplying and taking the remainder scatters the numbers (i = 13 gives 102947 - 100003 =
    // 2944), so neighbouring lines differ. About 210000 lines of some 30 bytes are needed, and
    // 210000 * 7919 still fits an int; a much larger text would overflow it.
    for (int i = 0; text.size() < (6u << 20) + 7; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of the large entry\n";
    ZipFixture zip;
    zip.addFile("deflated.txt", text, 8);
    zip.addFile("stored.txt", text);
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const CatalogPtr& catalog = opened.catalog;
    std::string fault;

    for (std::uint64_t index : {0u, 1u}) {
        std::size_t largestPiece = 0;
        std::size_t pieces = 0;
        std::size_t total = 0;
        // All bits set stands for no mismatch, as no offset into the text can reach that value.
        std::uint64_t firstMismatch = ~std::uint64_t{0};
        // The meter is reset just before the read and taken just after it, so the allocations of
        // the fixture and of the assertions do not count.
        velk_test::probe::resetMeter();
        const bool read = catalog->read(
            index,
            [&](const unsigned char* piece, std::size_t size) {
                // Pieces are compared in place instead of being collected, since a growing string
                // in the sink would be counted by the meter. Only the first mismatch is kept,
                // being the one nearest to the cause.
                if (firstMismatch == ~std::uint64_t{0} &&
                    text.compare(total, size, reinterpret_cast<const char*>(piece), size) != 0)
                    firstMismatch = total;
                largestPiece = std::max(largestPiece, size);
                total += size;
                ++pieces;
                return true;
            },
            fault);
        const std::uint64_t requested = velk_test::probe::requestedBytes();
        ASSERT_TRUE(read) << fault;
        EXPECT_EQ(total, text.size());
        EXPECT_EQ(firstMismatch, ~std::uint64_t{0});
        // A piece may have at most 256 KiB, so a text of just over 6 MiB needs at least 24 of
        // them.
        EXPECT_LE(largestPiece, 256u << 10);
        EXPECT_GE(pieces, text.size() / (256u << 10));
        // Every byte asked for while reading, far below the entry's size.
        EXPECT_LT(requested, 1u << 20) << "entry " << index;
    }
}

TEST(Catalog, ASinkThatRefusesStopsTheReading)
{
    // With pieces of up to 256 KiB, 1 MiB takes at least four, so a refusal at the second comes in
    // the middle of the data.
    const std::string text(1u << 20, 's');
    ZipFixture zip;
    zip.addFile("big.txt", text, 8);
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const CatalogPtr& catalog = opened.catalog;
    std::string fault;

    int calls = 0;
    // The first call returns true (1 < 2) and the second false (2 < 2). A count of exactly 2
    // afterwards shows that the sink is not called again once it has refused.
    EXPECT_FALSE(catalog->read(0, [&](const unsigned char*, std::size_t) { return ++calls < 2; }, fault));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(fault, "stopped");
    // The catalog reads the entry again afterwards.
    EXPECT_TRUE(catalog->check(0, fault)) << fault;
}

} // namespace

namespace {

// Every field of two descriptions, compared at once.
void expectSameDescription(const ZipCatalogEntry& a, const ZipCatalogEntry& b, std::uint64_t index)
{
    // Fields are compared one by one so that a failure names the field, and the index tells which
    // entry differs. A field added to ZipCatalogEntry has to be added here too.
    EXPECT_EQ(a.name, b.name) << "entry " << index;
    EXPECT_EQ(a.isDirectory, b.isDirectory) << "entry " << index;
    EXPECT_EQ(a.size, b.size) << "entry " << index;
    EXPECT_EQ(a.compressedSize, b.compressedSize) << "entry " << index;
    EXPECT_EQ(a.method, b.method) << "entry " << index;
    EXPECT_EQ(a.crc32, b.crc32) << "entry " << index;
    EXPECT_EQ(a.modificationTime, b.modificationTime) << "entry " << index;
    EXPECT_EQ(a.mode, b.mode) << "entry " << index;
    EXPECT_EQ(a.fault, b.fault) << "entry " << index;
}

} // namespace

// describe(), name() and nameAndSize() decode one entry when asked; entry()'s table, made
// on its first call, holds the same descriptions. What the directory shows
// stays the description after every entry has been read, however the
// reading ends.
TEST(CatalogDescription, OnDemandAgreesWithTheTable)
{
    ZipFixture zip;
    // Keeps this entry's values in ZIP64 fields, so its size of 3000 has to come from the extra
    // field.
    zip.addFile("big.txt", std::string(3000, 'z'), 8).zip64 = velk_test::kZip64All;
    velk_test::FixtureEntry& pathNamed = zip.addFile("caf\x82.txt", "unicode path");
    // A Unicode Path field holds a checksum of the name it replaces, which is why the raw name is
    // passed along with the UTF-8 one. The timestamp follows it, so the parser must step over the
    // first field to reach the second.
    pathNamed.centralExtra = ZipFixture::unicodePathField("caf\x82.txt", "caf\xc3\xa9-path.txt") +
                             ZipFixture::timestampField(1700000000);
    // Without the UTF-8 flag a name is read as code page 437, where byte 0x82 is an e with an
    // acute accent.
    zip.addFile("\x82t\x82.txt", "cp437").comment = "a comment";
    // The name has no trailing slash; only the mode 0040755 marks a directory, and the catalog
    // adds the delimiter itself.
    zip.addFile("marked", "").externalAttr = 0040755u << 16;
    zip.addFile("bad.txt", "bad").centralExtra = std::string("\x01\x00\x40\x00", 4);
    zip.addFile("local.txt", "local").localName = "other.txt";
    zip.addDirectory("dir");
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const ZipCatalog& catalog = *opened.catalog;
    ASSERT_EQ(catalog.entries(), 7u);

    const std::vector<std::wstring> names = {L"big.txt", L"caf\u00e9-path.txt", L"\u00e9t\u00e9.txt", L"marked\\",
                                             L"bad.txt", L"local.txt", L"dir\\"};
    std::vector<ZipCatalogEntry> before;
    // nameAndSize() reuses one string, longer or shorter than the next name.
    std::wstring name = L"a name longer than any entry's";
    std::uint64_t size = 1;
    // entry() is not called in this loop, so the descriptions kept here are made before the table
    // exists.
    for (std::uint64_t i = 0; i < catalog.entries(); ++i) {
        before.push_back(catalog.describe(i));
        EXPECT_EQ(before.back().name, names[i]) << "entry " << i;
        EXPECT_EQ(catalog.name(i), names[i]) << "entry " << i;
        EXPECT_TRUE(catalog.nameAndSize(i, name, size)) << "entry " << i;
        EXPECT_EQ(name, names[i]) << "entry " << i;
        EXPECT_EQ(size, before.back().size) << "entry " << i;
    }
    EXPECT_EQ(before[0].size, 3000u);
    EXPECT_EQ(before[1].modificationTime, 1700000000);
    EXPECT_TRUE(before[3].isDirectory);
    EXPECT_EQ(before[4].fault, "extra field runs past its header");
    // The differing local name is not in the central directory, so the description stays without a
    // fault until, and even after, the entry is read.
    EXPECT_EQ(before[5].fault, "");

    // The results are dropped: the point is to have read every entry, faulty ones included, before
    // describing them again.
    for (std::uint64_t i = 0; i < catalog.entries(); ++i)
        readEntry(catalog, i);
    EXPECT_EQ(readEntry(catalog, 5), "fault: local header name differs from the central directory");
    for (std::uint64_t i = 0; i < catalog.entries(); ++i) {
        // The first round through this loop makes the table, after the reads, so a fault found
        // while reading must not have leaked into either form.
        expectSameDescription(catalog.describe(i), before[i], i);
        ASSERT_NE(catalog.entry(i), nullptr);
        expectSameDescription(*catalog.entry(i), before[i], i);
    }
    EXPECT_EQ(catalog.entry(7), nullptr);
    EXPECT_EQ(catalog.name(7), L"");
    // A failed call clears both outputs, so the name and size of the last good entry cannot be
    // mistaken for this one's.
    EXPECT_FALSE(catalog.nameAndSize(7, name, size));
    EXPECT_EQ(name, L"");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(catalog.describe(7).fault, "no entry with this index");
}

// entriesNamed() finds exactly the entries describe() names so, whatever
// decides an entry's name: its bytes, a Unicode Path field, a directory's
// delimiter added for its attributes, a record that does not parse.
TEST(CatalogDescription, EntriesNamedFindsWhatDescribeNames)
{
    ZipFixture zip;
    zip.addFile("a/plain.txt", "plain");
    zip.addFile("a/plain.txt", "again");
    // Only "other.txt" may find this entry; the raw name "ascii.txt" is among the probes and must
    // find nothing.
    zip.addFile("ascii.txt", "renamed").centralExtra = ZipFixture::unicodePathField("ascii.txt", "other.txt");
    zip.addFile("marked", "").externalAttr = 0040755u << 16;
    zip.addDirectory("dir");
    zip.addFile("\x82t\x82.txt", "cp437");
    // Flag 0x0800 declares the name to be UTF-8, so the two bytes 0xc3 0xaf become one character
    // instead of two from code page 437.
    zip.addFile("na\xc3\xafve.txt", "utf-8").flags = 0x0800;
    zip.addFile("bad.txt", "bad").centralExtra = std::string("\x01\x00\x40\x00", 4);
    // Differs from the first two entries only in case, so a lookup that ignored case would return
    // it along with them.
    zip.addFile("A/PLAIN.TXT", "upper");
    const FixtureCatalog opened(zip);
    ASSERT_TRUE(opened.catalog) << opened.fault;
    const ZipCatalog& catalog = *opened.catalog;

    // Near misses: an empty name, bare prefixes, one character too few, a delimiter too many or
    // missing, and raw names that a field or the code page replaces. The accented name is a real
    // one, and its undecoded form follows it.
    std::vector<std::wstring> probes = {L"", L"a", L"a\\", L"a\\plain.tx", L"a\\plain.txt\\", L"ascii.txt",
                                        L"marked", L"dir", L"other.tx", L"\u00e9t\u00e9.txt", L"\x82t\x82.txt"};
    // Every real name is added as well, so each entry is looked up at least once by the name it is
    // described with.
    for (std::uint64_t i = 0; i < catalog.entries(); ++i)
        probes.push_back(catalog.describe(i).name);
    for (const std::wstring& probe : probes) {
        // The expected indexes come from a plain scan over describe(), in ascending order, so the
        // order of the lookup's result is checked along with its content.
        std::vector<std::uint64_t> expected;
        for (std::uint64_t i = 0; i < catalog.entries(); ++i) {
            if (catalog.describe(i).name == probe)
                expected.push_back(i);
        }
        // The narrowed probe serves only as a label for the failure message; characters beyond one
        // byte are lost in it, not in the comparison.
        EXPECT_EQ(catalog.entriesNamed(probe), expected) << std::string(probe.begin(), probe.end());
    }
    // Fixed answers follow, because a mistake shared by describe() and entriesNamed() would pass
    // the loop above. Duplicate names give both indexes, and index 8, the upper-case one, is
    // absent.
    EXPECT_EQ(catalog.entriesNamed(L"a\\plain.txt"), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(catalog.entriesNamed(L"other.txt"), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(catalog.entriesNamed(L"ascii.txt"), std::vector<std::uint64_t>());
    EXPECT_EQ(catalog.entriesNamed(L"marked\\"), (std::vector<std::uint64_t>{3}));
}
