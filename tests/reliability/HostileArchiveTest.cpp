// Archives built to attack a reader: overlapping entries, lying sizes,
// ZIP64 fields that overflow, entry counts the central directory does not
// hold, hostile names and trees far deeper than any real one. Each must give
// a package or eZipOpenFailed, never a crash or a hang, and opening must not
// allocate far beyond what the archive can plausibly hold. A package that
// opens must read completely, save (or fail to save with a status) and, when
// saved, open again into the same tree.
#include "platform/os/Env.h"
#include "tests/fixtures/AllocationProbe.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/ZipFixture.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <Velk/Serialization/ZipCatalog.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdint>
#include <functional>
#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using velk_test::PackageHandle;
using velk_test::ZipFixture;
using velk_test::ZipPackage;
using velk_test::FixtureEntry;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kDeepLevels = 30000;

enum class Outcome
{
    eOpens,
    eRefused,
    eEither // no verdict on the archive, only on the reader's conduct
};

struct HostileCase
{
    const char* name;
    Outcome outcome;
    std::function<std::string()> build;
};

void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

std::string twoEntriesWith(const std::function<void(ZipFixture&)>& damage)
{
    ZipFixture zip;
    zip.addFile("first.txt", repeated("first ", 50), 8);
    zip.addFile("second.txt", repeated("second ", 50), 8);
    damage(zip);
    return zip.bytes();
}

std::string oneFile(std::string name, std::uint16_t flags = 0)
{
    ZipFixture zip;
    zip.addFile(std::move(name), "content").flags = flags;
    return zip.bytes();
}

constexpr std::uint64_t kSixtyFourGiB = 64ull << 30;

// 'x' and a match of length code 286, which zlib refuses and libdeflate
// takes as length 258.
std::string fixedHuffmanLengthCode286()
{
    ZipFixture zip;
    zip.addFile("x.txt", std::string(259, 'x'), 8).payload = std::string("\xab\x18\x03\x00", 4);
    return zip.bytes();
}

std::string deflatedEntryWithoutBytes()
{
    ZipFixture zip;
    zip.addFile("e.txt", std::string(), 8).payload = std::string();
    return zip.bytes();
}

// `j.bin`, 780 bytes, with the MS-DOS directory attribute and no trailing
// delimiter, as an MS-DOS writer that set the wrong bit records it.
std::string dataUnderDirectoryAttribute()
{
    ZipFixture zip;
    FixtureEntry& entry = zip.addFile("j.bin", repeated("0123456789abc", 60), 8);
    entry.versionMadeBy = 20; // MS-DOS
    entry.externalAttr = 0x10;
    return zip.bytes();
}

// One ZIP64 deflated entry declaring `size` bytes over a small real stream.
std::string zip64DeflateDeclared(std::uint64_t size)
{
    ZipFixture zip;
    FixtureEntry& entry = zip.addFile("huge.bin", repeated("huge ", 1000), 8);
    entry.zip64 = velk_test::kZip64Sizes;
    entry.uncompressedSize = size;
    return zip.bytes();
}

// Every case; the deep trees are the costly ones.
std::vector<HostileCase> hostileCases()
{
    return {
        {"SecondEntryOverlapsFirst", Outcome::eRefused,
         [] { return twoEntriesWith([](ZipFixture& zip) { zip.entry(1).offset = 0; }); }},
        {"EntryOverlapsCentralDirectory", Outcome::eRefused,
         [] {
             return twoEntriesWith([](ZipFixture& zip) {
                 zip.entry(1).compressedSize = zip.entry(1).payload.value_or(ZipFixture::deflate(zip.entry(1).data)).size() + 60;
             });
         }},
        {"ManyEntriesShareOneBody", Outcome::eRefused,
         [] {
             ZipFixture zip;
             const std::string body = ZipFixture::deflate(std::string(1 << 20, 'z'));
             zip.addFile("bomb0", std::string(1 << 20, 'z'), 8);
             for (int i = 1; i < 200; ++i) {
                 auto& entry = zip.addFile("bomb" + std::to_string(i), std::string(), 8);
                 entry.payload = std::string();
                 entry.offset = 0;
                 entry.compressedSize = body.size();
                 entry.uncompressedSize = 1 << 20;
                 entry.crc = ZipFixture::crc32(std::string(1 << 20, 'z'));
             }
             return zip.bytes();
         }},
        {"DeflateDeclaredTerabyte", Outcome::eRefused,
         [] { return twoEntriesWith([](ZipFixture& zip) { zip.entry(0).uncompressedSize = 1ull << 40; }); }},
        {"DeflateDeclaredPlausibleButLarger", Outcome::eRefused,
         [] {
             return twoEntriesWith([](ZipFixture& zip) {
                 zip.entry(0).uncompressedSize = ZipFixture::deflate(zip.entry(0).data).size() * 1000;
             });
         }},
        {"FixedHuffmanLengthCode286", Outcome::eRefused, fixedHuffmanLengthCode286},
        {"DeflatedEntryWithoutBytes", Outcome::eRefused, deflatedEntryWithoutBytes},
        {"DataUnderDirectoryAttribute", Outcome::eOpens, dataUnderDirectoryAttribute},
        {"Zip64DeflateDeclaredSixtyFourGiB", Outcome::eRefused, [] { return zip64DeflateDeclared(kSixtyFourGiB); }},
        {"StoredDeclaredLargerThanStored", Outcome::eRefused,
         [] {
             ZipFixture zip;
             zip.addFile("stored", "abc").uncompressedSize = 0xFFFFFFF0u;
             return zip.bytes();
         }},
        {"Zip64SizesAtMaximum", Outcome::eRefused,
         [] {
             ZipFixture zip;
             auto& entry = zip.addFile("big", "data", 8);
             entry.zip64 = velk_test::kZip64All;
             entry.compressedSize = kMax64;
             entry.uncompressedSize = kMax64;
             return zip.bytes();
         }},
        {"Zip64OffsetNearMaximum", Outcome::eRefused,
         [] {
             ZipFixture zip;
             auto& entry = zip.addFile("far", "data");
             entry.zip64 = velk_test::kZip64All;
             entry.offset = kMax64 - 8;
             return zip.bytes();
         }},
        {"Zip64CompressedSizeWrapsOffset", Outcome::eRefused,
         [] {
             ZipFixture zip;
             auto& entry = zip.addFile("wrap", "data");
             entry.zip64 = velk_test::kZip64All;
             entry.compressedSize = kMax64 - 20;
             entry.uncompressedSize = kMax64 - 20;
             return zip.bytes();
         }},
        {"Zip64EndDirectoryOffsetWraps", Outcome::eRefused,
         [] {
             ZipFixture zip;
             zip.addFile("a", "a");
             zip.zip64End = true;
             zip.end64.centralDirOffset = kMax64 - 16;
             return zip.bytes();
         }},
        {"Zip64EndDirectorySizeWraps", Outcome::eRefused,
         [] {
             ZipFixture zip;
             zip.addFile("a", "a");
             zip.zip64End = true;
             zip.end64.centralDirSize = kMax64 - 4;
             return zip.bytes();
         }},
        {"Zip64LocatorOffsetAtMaximum", Outcome::eEither,
         [] {
             ZipFixture zip;
             zip.addFile("a", "a");
             zip.zip64End = true;
             zip.end64.locatorOffset = kMax64;
             return zip.bytes();
         }},
        {"Zip64EntryCountAtMaximum", Outcome::eRefused,
         [] {
             ZipFixture zip;
             zip.addFile("a", "a");
             zip.zip64End = true;
             zip.end64.totalEntries = kMax64;
             zip.end64.entriesOnDisk = kMax64;
             return zip.bytes();
         }},
        {"Zip64EntryCountFarAboveDirectory", Outcome::eRefused,
         [] {
             ZipFixture zip;
             zip.addFile("a", "a");
             zip.zip64End = true;
             zip.end64.totalEntries = 1ull << 40;
             zip.end64.entriesOnDisk = 1ull << 40;
             return zip.bytes();
         }},
        {"EntryCountAboveDirectory", Outcome::eRefused,
         [] {
             return twoEntriesWith([](ZipFixture& zip) {
                 zip.end.totalEntries = 60000;
                 zip.end.entriesOnDisk = 60000;
             });
         }},
        {"EntryCountAtSixteenBitMaximum", Outcome::eEither,
         [] {
             return twoEntriesWith([](ZipFixture& zip) {
                 zip.end.totalEntries = 0xFFFF;
                 zip.end.entriesOnDisk = 0xFFFF;
             });
         }},
        {"NameWithNul", Outcome::eRefused, [] { return oneFile(std::string("bad\0name", 8)); }},
        {"NameOfOnlyNul", Outcome::eRefused, [] { return oneFile(std::string(1, '\0')); }},
        {"InvalidUtf8Declared", Outcome::eRefused, [] { return oneFile("bad\xFF\xFEname", 0x0800); }},
        {"OverlongUtf8Declared", Outcome::eRefused, [] { return oneFile("slash\xC0\xAF", 0x0800); }},
        {"SurrogateUtf8Declared", Outcome::eRefused, [] { return oneFile("half\xED\xA0\x80", 0x0800); }},
        {"InvalidUtf8Undeclared", Outcome::eOpens, [] { return oneFile("cp437\x80\xFF"); }},
        {"EmptyName", Outcome::eEither, [] { return oneFile(""); }},
        {"NameOfLongestLength", Outcome::eOpens, [] { return oneFile(std::string(65535, 'n')); }},
        {"DotDotName", Outcome::eEither, [] { return oneFile("../../etc/passwd"); }},
        {"DotDotInside", Outcome::eEither, [] { return oneFile("a/../../b"); }},
        {"AbsoluteName", Outcome::eEither, [] { return oneFile("/etc/passwd"); }},
        {"BackslashAbsoluteName", Outcome::eEither, [] { return oneFile("\\\\server\\share\\x"); }},
        {"DriveName", Outcome::eEither, [] { return oneFile("C:\\Windows\\x"); }},
        // Depth from one name: 30,000 levels, close to what a name's 16-bit
        // length allows, with the folders implied by a part, by a directory
        // entry or all named empty. Opening keeps inside the allowance only
        // while its cost grows no faster than the length of the name.
        {"OnlyDelimiters", Outcome::eEither, [] { return oneFile(std::string(kDeepLevels, '/')); }},
        {"ThirtyThousandDeepImplied", Outcome::eOpens, [] { return oneFile(repeated("a/", kDeepLevels) + "leaf"); }},
        {"ThirtyThousandDeepDirectory", Outcome::eOpens,
         [] {
             ZipFixture zip;
             zip.addDirectory(repeated("d/", kDeepLevels));
             return zip.bytes();
         }},
        {"ThousandsOfNestedDirectoryEntries", Outcome::eOpens,
         [] {
             ZipFixture zip;
             std::string path;
             for (int i = 0; i < 2000; ++i) {
                 path += "n/";
                 zip.addDirectory(path);
             }
             zip.addFile(path + "leaf", "deep");
             return zip.bytes();
         }},
    };
}

// What opening may allocate: a fixed allowance, plus as much per archive
// byte as deflate's largest ratio gives and the nodes an entry's name
// implies.
std::uint64_t allocationAllowance(std::uint64_t archiveSize)
{
    return (4ull << 20) + 1100 * archiveSize;
}

// Part paths with empty components left out: a saved entry name skips
// folders with empty names (an absolute name's first one), so the parts come
// back one level up, with the same content.
std::map<std::string, std::string> withoutEmptyComponents(const std::map<std::string, std::string>& contents)
{
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : contents) {
        std::string kept;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t stop = std::min(path.find('/', start), path.size());
            if (stop > start)
                kept += (kept.empty() ? "" : "/") + path.substr(start, stop - start);
            start = stop + 1;
        }
        out.emplace(kept, bytes);
    }
    return out;
}

class HostileArchiveTest : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileArchiveTest, OpensOrIsRefusedWithinBoundedMemory)
{
    const HostileCase& hostile = GetParam();
    const std::string archive = hostile.build();

    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::probe::resetMeter();
    PackageHandle package = velk_test::openBytes(archive, status, velk_test::probe::env());
    const std::uint64_t requested = velk_test::probe::requestedBytes();

    EXPECT_LE(requested, allocationAllowance(archive.size())) << "archive of " << archive.size() << " bytes";
    if (package == nullptr) {
        EXPECT_EQ(status, ZipPackage::eZipOpenFailed);
        EXPECT_NE(hostile.outcome, Outcome::eOpens);
        return;
    }
    EXPECT_EQ(status, ZipPackage::eZipOk);
    EXPECT_NE(hostile.outcome, Outcome::eRefused);

    // Everything the package holds reads; a save either works and opens
    // again into the same tree, or fails with its status.
    const auto contents = withoutEmptyComponents(velk_test::partContents(*package->getRoot()));
    ZipPackage::EZipStatus saveStatus = ZipPackage::eZipOk;
    const std::string saved = velk_test::saveBytes(*package, saveStatus, velk_test::probe::env());
    if (saveStatus != ZipPackage::eZipOk) {
        EXPECT_EQ(saveStatus, ZipPackage::eZipSaveAsFailed);
        EXPECT_TRUE(saved.empty());
        return;
    }
    ZipPackage::EZipStatus reopenStatus = ZipPackage::eZipOk;
    PackageHandle reopened = velk_test::openBytes(saved, reopenStatus, velk_test::probe::env());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(withoutEmptyComponents(velk_test::partContents(*reopened->getRoot())), contents);
}

INSTANTIATE_TEST_SUITE_P(Reader, HostileArchiveTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Sets the declared-size limit for one test, and restores the default.
class ScopedDeclaredSizeLimit
{
public:
    explicit ScopedDeclaredSizeLimit(std::uint64_t bytes) { ZipPackage::setDeclaredSizeLimit(bytes); }
    ~ScopedDeclaredSizeLimit() { ZipPackage::setDeclaredSizeLimit(0); }
    ScopedDeclaredSizeLimit(const ScopedDeclaredSizeLimit&) = delete;
    ScopedDeclaredSizeLimit& operator=(const ScopedDeclaredSizeLimit&) = delete;
};

// findFault() for `archive`, written to a file.
std::string faultOf(const std::string& archive)
{
    velk_test::TempDir dir;
    velk_test::writeFileBytes(dir.file("a.zip"), archive);
    std::string fault;
    EXPECT_TRUE(ZipPackage::findFault(velk_test::widen(dir.file("a.zip")).c_str(), fault));
    return fault;
}

TEST(DeclaredSizeLimitTest, DefaultsToPhysicalMemory)
{
    ZipPackage::setDeclaredSizeLimit(0);
    EXPECT_EQ(ZipPackage::declaredSizeLimit(), Velk::OS::defaultEnv().physicalMemory());
    EXPECT_GT(ZipPackage::declaredSizeLimit(), 0u);
}

// The 64 GiB declaration is refused by the limit, before the ratio check
// could see it, and without asking for the memory.
TEST(DeclaredSizeLimitTest, RefusesSixtyFourGiBDeclaredByName)
{
    // A machine with that much memory gets a limit below the declaration.
    const ScopedDeclaredSizeLimit limit(std::min(ZipPackage::declaredSizeLimit(), kSixtyFourGiB / 2));
    const std::string archive = zip64DeflateDeclared(kSixtyFourGiB);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::probe::resetMeter();
    EXPECT_EQ(velk_test::openBytes(archive, status, velk_test::probe::env()), nullptr);
    EXPECT_EQ(status, ZipPackage::eZipOpenFailed);
    EXPECT_LE(velk_test::probe::requestedBytes(), allocationAllowance(archive.size()));
    const std::string fault = faultOf(archive);
    EXPECT_NE(fault.find("entry 'huge.bin'"), std::string::npos) << fault;
    EXPECT_NE(fault.find(std::to_string(kSixtyFourGiB)), std::string::npos) << fault;
    EXPECT_NE(fault.find("limit of " + std::to_string(ZipPackage::declaredSizeLimit())), std::string::npos) << fault;
}

// The entries' running total meets the limit: the entry that passes it is
// named, and the same archive opens once the host raises the limit.
TEST(DeclaredSizeLimitTest, HostSetsTheLimitOnTheTotal)
{
    ZipFixture zip;
    zip.addFile("a.bin", std::string(600 << 10, 'a'));
    zip.addDirectory("d");
    zip.addFile("d/b.bin", std::string(600 << 10, 'b'), 8);
    const std::string archive = zip.bytes();
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    {
        const ScopedDeclaredSizeLimit limit(1 << 20);
        EXPECT_EQ(ZipPackage::declaredSizeLimit(), 1u << 20);
        EXPECT_EQ(velk_test::openBytes(archive, status), nullptr);
        EXPECT_EQ(status, ZipPackage::eZipOpenFailed);
        const std::string fault = faultOf(archive);
        EXPECT_NE(fault.find("entry 'd/b.bin': declared size of 614400 bytes"), std::string::npos) << fault;
    }
    {
        const ScopedDeclaredSizeLimit limit(1200 << 10);
        EXPECT_NE(velk_test::openBytes(archive, status), nullptr);
        EXPECT_EQ(status, ZipPackage::eZipOk);
    }
}

// An entry with data is a part whatever its attributes say, and a save
// writes it back as a file.
TEST(DataIsDataTest, DirectoryAttributeOverDataGivesAPart)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle package = velk_test::openBytes(dataUnderDirectoryAttribute(), status);
    ASSERT_NE(package, nullptr);
    const std::map<std::string, std::string> expected{{"j.bin", repeated("0123456789abc", 60)}};
    EXPECT_EQ(velk_test::partContents(*package->getRoot()), expected);
    EXPECT_EQ(package->getRoot()->folders(), 0u);

    const std::string saved = velk_test::saveBytes(*package, status);
    ASSERT_EQ(status, ZipPackage::eZipOk);
    std::string fault;
    std::unique_ptr<Velk::Serialization::ZipCatalog, void (*)(Velk::Serialization::ZipCatalog*)> catalog(
        Velk::Serialization::ZipCatalog::open(reinterpret_cast<const unsigned char*>(saved.data()), saved.size(), fault),
        &Velk::Serialization::ZipCatalog::destroy);
    ASSERT_NE(catalog, nullptr) << fault;
    ASSERT_EQ(catalog->entries(), 1u);
    EXPECT_FALSE(catalog->entry(0)->isDirectory);
    EXPECT_EQ(catalog->entry(0)->size, 780u);
    PackageHandle reopened = velk_test::openBytes(saved, status);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(velk_test::partContents(*reopened->getRoot()), expected);
#ifndef _WIN32
    velk_test::TempDir dir;
    velk_test::writeFileBytes(dir.file("saved.zip"), saved);
    const std::string script = "import zipfile,sys; i=zipfile.ZipFile(sys.argv[1]).getinfo('j.bin'); "
                               "sys.exit(0 if not i.is_dir() and i.file_size==780 and not i.external_attr&0x10 else 1)";
    EXPECT_EQ(std::system(("python3 -c \"" + script + "\" " + dir.file("saved.zip")).c_str()), 0);
#endif
}

// One verdict on every stream: open, the catalog and zlib's readers (Python
// and Info-ZIP unzip) all read the entry, or all refuse it.
struct VerdictCase
{
    const char* name;
    std::function<std::string()> build;
    bool readable;
    bool askPython; // Python does not check that an empty stream ends
};

void PrintTo(const VerdictCase& c, std::ostream* out)
{
    *out << c.name;
}

class OneVerdictTest : public ::testing::TestWithParam<VerdictCase>
{
};

TEST_P(OneVerdictTest, OpenCatalogAndZlibReadersAgree)
{
    const VerdictCase& c = GetParam();
    const std::string archive = c.build();
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    EXPECT_EQ(velk_test::openBytes(archive, status) != nullptr, c.readable);

    std::string fault;
    std::unique_ptr<Velk::Serialization::ZipCatalog, void (*)(Velk::Serialization::ZipCatalog*)> catalog(
        Velk::Serialization::ZipCatalog::open(reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), fault),
        &Velk::Serialization::ZipCatalog::destroy);
    ASSERT_NE(catalog, nullptr) << fault;
    EXPECT_EQ(catalog->check(0, fault), c.readable) << fault;
#ifndef _WIN32
    velk_test::TempDir dir;
    velk_test::writeFileBytes(dir.file("a.zip"), archive);
    EXPECT_EQ(std::system(("unzip -tqq " + dir.file("a.zip") + " >/dev/null 2>&1").c_str()) == 0, c.readable);
    if (c.askPython) {
        const std::string script = "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); [z.read(n) for n in z.namelist()]";
        EXPECT_EQ(std::system(("python3 -c \"" + script + "\" " + dir.file("a.zip") + " 2>/dev/null").c_str()) == 0,
                  c.readable);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Streams, OneVerdictTest,
                         ::testing::Values(VerdictCase{"FixedHuffmanLengthCode286", fixedHuffmanLengthCode286, false, true},
                                           VerdictCase{"DeflatedEntryWithoutBytes", deflatedEntryWithoutBytes, false, false},
                                           VerdictCase{"HonestDeflatedEntry", [] { return oneFile("a.txt"); }, true, true},
                                           VerdictCase{"HonestFixedHuffmanEntry",
                                                       [] {
                                                           ZipFixture zip;
                                                           zip.addFile("x.txt", std::string(259, 'x'), 8).payload =
                                                               std::string("\xab\x18\x05\x00", 4);
                                                           return zip.bytes();
                                                       },
                                                       true, true}),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

} // namespace
