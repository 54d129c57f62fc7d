// Saving: the order and names of the written entries, round trips through
// files and memory, the status rules, entry names at and over their length
// limit, and failed saves that leave the previous file as it was.
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/PackageHelpers.h"
#include "tests/package/TreeDescription.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;
using velk_test::addPart;
using velk_test::ArchiveEntry;
using velk_test::createPackage;
using velk_test::describeTree;
using velk_test::PackagePtr;
using velk_test::readArchive;
using velk_test::savedBytes;
using velk_test::TempDir;
using EZipStatus = Velk::Serialization::ZipPackage::EZipStatus;
using Package = Velk::Serialization::ZipPackage;

// Builds small packages in memory, saves them through save, saveAs or saveToMemory, and compares
// what comes out with literal entry lists or with the tree that went in. readArchive gives the
// entries of a saved archive in order, while describeTree turns a folder tree into text, so that a
// whole tree is compared with one check. Three parameterized fixtures run their tests over tables
// of trees, unwritable targets and entry names around the limit of 259. Where a failing save aims
// at an existing archive, its bytes are read beforehand and must be the same afterwards, with no
// other file beside it.
constexpr unsigned kNamesAndContents = velk_test::kContents;

// Folders go first, level by level: b and x, then the children of b. The parts follow in the same
// folder order, starting with the root, which is why b\b1 and both parts of x come before
// b\a\c.dat. The empty folder b\e has an entry of its own.
TEST(PackageSave, WritesFoldersBreadthFirstThenPartsGroupedByFolder)
{
    PackagePtr package = createPackage();
    ZipFolder& root = *package->getRoot();
    addPart(root, L"r1", "1");
    addPart(root, L"r2", "22");
    ZipFolder& b = *root.createFolder(L"b");
    ZipFolder& x = *root.createFolder(L"x");
    addPart(b, L"b1", "b");
    ZipFolder& a = *b.createFolder(L"a");
    b.createFolder(L"e");
    addPart(a, L"c.dat", "ccc");
    addPart(x, L"x1", "");
    addPart(x, L"x2", "xx");

    const std::vector<ArchiveEntry> expected = {
        {"b\\", true, ""},       {"x\\", true, ""},     {"b\\a\\", true, ""},   {"b\\e\\", true, ""},
        {"r1", false, "1"},      {"r2", false, "22"},   {"b\\b1", false, "b"},  {"x\\x1", false, ""},
        {"x\\x2", false, "xx"}, {"b\\a\\c.dat", false, "ccc"}};
    EXPECT_EQ(readArchive(savedBytes(*package)), expected);

    TempDir dir;
    EZipStatus status = Package::eZipOpenFailed;
    ASSERT_TRUE(package->saveAs(dir.wideFile("order.zip").c_str(), status));
    EXPECT_EQ(status, Package::eZipOk);
    EXPECT_EQ(readArchive(velk_test::readFileBytes(dir.file("order.zip"))), expected);
}

TEST(PackageSave, NodeMatchingTheEntryAtItsReplaceIndexIsNotWrittenTwice)
{
    // Names holding the delimiter give the same entry names as nested nodes.
    PackagePtr package = createPackage();
    ZipFolder& root = *package->getRoot();
    root.createFolder(L"a\\b");
    ZipFolder& a = *root.createFolder(L"a");
    ZipFolder& nested = *a.createFolder(L"b");
    addPart(root, L"a\\c", "first");
    ZipPart& c = addPart(a, L"c", "second");
    ZipPart& d = addPart(a, L"d", "third");
    // When they come, "a\b\" is entry 0 and "a\c" is entry 2.
    Velk::Serialization::ZipFolderTestAccess::setReplaceIndex(nested, 0);
    Velk::Serialization::ZipPartTestAccess::setReplaceIndex(c, 2);
    // A replace index whose entry has another name changes nothing.
    Velk::Serialization::ZipPartTestAccess::setReplaceIndex(d, 0);

    // Entry 0 stands for both the folder named a\b and the nested b, so nested adds nothing. The
    // part c takes over entry 2: the entry keeps its place, and its content "first" becomes
    // "second". Entry 0 is not named a\d, so d is appended as entry 3.
    EXPECT_EQ(readArchive(savedBytes(*package)), (std::vector<ArchiveEntry>{{"a\\b\\", true, ""},
                                                                          {"a\\", true, ""},
                                                                          {"a\\c", false, "second"},
                                                                          {"a\\d", false, "third"}}));
}

// Trees whose child folders are made in descending order of their names,
// which is the order a loaded tree has, so that a round trip gives the very
// same tree back.
void fillNothing(ZipFolder&) {}

void fillMixedTree(ZipFolder& root)
{
    addPart(root, L"readme.txt", "top level");
    addPart(root, L"empty", "");
    ZipFolder& unicode = *root.createFolder(L"\u65e5\u672c\u8a9e \U0001F600");
    addPart(unicode, L"Gr\u00f6\u00dfe.txt", "\xC3\xA4 bytes \x00\x01\xFF");
    ZipPart& positioned = addPart(unicode, L"positioned.bin", "0123456789");
    // A position of 4 in a part of ten bytes lets the round trip show two things: saving leaves
    // the position where it was, and the reopened part starts at 0.
    positioned.seek(4, Sarn::IBinaryStreamBase::eSeekBegin);
    ZipFolder& docs = *root.createFolder(L"Docs");
    docs.createFolder(L"empty folder");
    ZipFolder& inner = *docs.createFolder(L"Archive");
    addPart(inner, L"big.bin", velk_test::noiseBytes(300000, 1));
    addPart(inner, L"zeros.bin", std::string(300000, '\0'));
    addPart(docs, L"notes.md", "# notes\n");
}

void fillDeepTree(ZipFolder& root)
{
    // 120 levels: the deepest part's entry name has 241 characters.
    ZipFolder* folder = &root;
    // The part made at depth 119 lies below 119 folders, so its entry name has 119 * 2 + 1 = 239
    // characters; the last folder made has the longest name, 120 * 2 = 240, still within the limit
    // of 259.
    for (int depth = 0; depth < 120; ++depth) {
        addPart(*folder, L"p", std::to_string(depth));
        folder = folder->createFolder(L"d");
    }
}

struct RoundTripCase
{
    const char* label;
    void (*fill)(ZipFolder&);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << c.label;
}

class PackageRoundTrip : public testing::TestWithParam<RoundTripCase>
{
protected:
    // Takes the reference data after the tree is filled and before a test saves it: m_tree to
    // compare with the reopened package, m_state and m_positions to compare with this package
    // itself after the save. The positions are read last, after both descriptions.
    void SetUp() override
    {
        m_package = createPackage();
        GetParam().fill(*m_package->getRoot());
        m_tree = describeTree(*m_package->getRoot(), kNamesAndContents);
        m_state = describeTree(*m_package->getRoot(), velk_test::kIndexesAndContents);
        for (const ZipPart* part : velk_test::allParts(*m_package->getRoot()))
            m_positions.push_back(part->getCurPos());
    }

    // The package opened again came with `status` eZipOk, `readOnly` and
    // `filePath` as its own path; it holds the saved tree, every part at
    // position 0, and saving changed nothing in the saved package.
    void expectReopened(const PackagePtr& opened, EZipStatus status, bool readOnly, const std::wstring& filePath) const
    {
        // Stops this helper before opened is dereferenced; the calling test would go on, which is
        // why both tests make this call last.
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(status, Package::eZipOk);
        EXPECT_EQ(opened->isReadOnly(), readOnly);
        EXPECT_EQ(std::wstring(opened->getFilePath()), filePath);
        EXPECT_EQ(describeTree(*opened->getRoot(), kNamesAndContents), m_tree);
        for (const ZipPart* part : velk_test::allParts(*opened->getRoot()))
            EXPECT_EQ(part->getCurPos(), 0u) << velk_test::utf8(part->getName());
        EXPECT_EQ(describeTree(*m_package->getRoot(), velk_test::kIndexesAndContents), m_state);
        std::vector<std::uint64_t> positions;
        for (const ZipPart* part : velk_test::allParts(*m_package->getRoot()))
            positions.push_back(part->getCurPos());
        EXPECT_EQ(positions, m_positions);
    }

    PackagePtr m_package;
    std::string m_tree;
    std::string m_state;
    std::vector<std::uint64_t> m_positions;
};

TEST_P(PackageRoundTrip, ThroughAFile)
{
    TempDir dir;
    const std::wstring path = dir.wideFile("round.zip");
    EZipStatus status = Package::eZipOpenFailed;
    ASSERT_TRUE(m_package->saveAs(path.c_str(), status));
    EXPECT_EQ(status, Package::eZipOk);

    PackagePtr opened(Package::open(path.c_str(), status));
    // A package opened from a file is not read-only and keeps that path as its own, hence false
    // and path; one opened from memory is read-only and has an empty path.
    expectReopened(opened, status, false, path);
}

TEST_P(PackageRoundTrip, ThroughMemory)
{
    EZipStatus status = Package::eZipSaveFailed;
    PackagePtr opened = velk_test::openFromBytes(savedBytes(*m_package), status);
    expectReopened(opened, status, true, L"");
}

TEST_P(PackageRoundTrip, SavedAgainAfterOpeningGivesTheSameEntries)
{
    const std::string first = savedBytes(*m_package);
    EZipStatus status = Package::eZipOk;
    PackagePtr opened = velk_test::openFromBytes(first, status);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(readArchive(savedBytes(*opened)), readArchive(first));
}

INSTANTIATE_TEST_SUITE_P(Trees, PackageRoundTrip,
                         testing::Values(RoundTripCase{"Empty", fillNothing}, RoundTripCase{"Mixed", fillMixedTree},
                                         RoundTripCase{"Deep", fillDeepTree}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.label); });

TEST(PackageSave, ReopenedTreeListsFoldersInDescendingNameOrderAndPartsAsWritten)
{
    PackagePtr package = createPackage();
    ZipFolder& root = *package->getRoot();
    for (const wchar_t* name : {L"a", L"c", L"B"})
        root.createFolder(name);
    for (const wchar_t* name : {L"z", L"a", L"m"})
        addPart(root, name, "x");
    EZipStatus status = Package::eZipOk;
    PackagePtr opened = velk_test::openFromBytes(savedBytes(*package), status);
    ASSERT_NE(opened, nullptr);
    // Case is ignored in the folder order: c, B, a descends only if B counts as b, since by code
    // value B (66) is below a (97) and would come last. Parts keep the order z, a, m in which they
    // were written.
    EXPECT_EQ(describeTree(*opened->getRoot(), velk_test::kNamesOnly), "z\na\nm\n[c]\n[B]\n[a]\n");
}

TEST(PackageSave, SaveToMemoryLeavesTheStatusAloneOnSuccess)
{
    PackagePtr package = createPackage();
    addPart(*package->getRoot(), L"p", "content");
    unsigned char* buffer = nullptr;
    EZipStatus status = Package::eZipOpenFailed;
    const std::uint32_t size = package->saveToMemory(&buffer, status);
    // saveToMemory sets the status only when it fails, unlike save and saveAs, which also write
    // eZipOk; a caller has to go by the size or the buffer, or preset the status.
    EXPECT_EQ(status, Package::eZipOpenFailed);
    ASSERT_NE(buffer, nullptr);
    ASSERT_GT(size, 0u);
    const std::string bytes(reinterpret_cast<const char*>(buffer), size);
    package->releaseBuffer(buffer);
    EXPECT_EQ(readArchive(bytes), (std::vector<ArchiveEntry>{{"p", false, "content"}}));
    package->releaseBuffer(nullptr);
}

// saveAs writes a copy and does not adopt its path. getFilePath still gives own.zip, which does
// not exist until save creates it, and other.zip stays beside it.
TEST(PackageSave, SaveAsLeavesThePackagePathForSave)
{
    TempDir dir;
    PackagePtr package = createPackage(dir.wideFile("own.zip"));
    addPart(*package->getRoot(), L"p", "first");
    EZipStatus status = Package::eZipOpenFailed;
    ASSERT_TRUE(package->saveAs(dir.wideFile("other.zip").c_str(), status));
    EXPECT_EQ(status, Package::eZipOk);
    EXPECT_EQ(std::wstring(package->getFilePath()), dir.wideFile("own.zip"));
    EXPECT_EQ(velk_test::directoryListing(dir.path()), (std::vector<std::string>{"other.zip"}));

    status = Package::eZipOpenFailed;
    ASSERT_TRUE(package->save(status));
    EXPECT_EQ(status, Package::eZipOk);
    EXPECT_EQ(velk_test::directoryListing(dir.path()), (std::vector<std::string>{"other.zip", "own.zip"}));
    EXPECT_EQ(readArchive(velk_test::readFileBytes(dir.file("own.zip"))),
              (std::vector<ArchiveEntry>{{"p", false, "first"}}));
}

TEST(PackageSave, SaveReplacesTheWholePreviousFile)
{
    TempDir dir;
    const std::string path = dir.file("replaced.zip");
    PackagePtr package = createPackage(velk_test::widen(path));
    // The first archive holds 50000 bytes of noise and the second a single byte of content, so a
    // save that wrote over the old file without dropping its tail would leave most of the old
    // archive behind.
    addPart(*package->getRoot(), L"old", velk_test::noiseBytes(50000, 2));
    EZipStatus status = Package::eZipOk;
    ASSERT_TRUE(package->save(status));
    package->getRoot()->deletePart(L"old");
    addPart(*package->getRoot(), L"new", "n");
    ASSERT_TRUE(package->save(status));
    EXPECT_EQ(readArchive(velk_test::readFileBytes(path)), (std::vector<ArchiveEntry>{{"new", false, "n"}}));
}

struct UnwritableTarget
{
    const char* label;
    // A function rather than a string, because the temporary directory does not exist until the
    // test runs. The captureless lambdas in the table below convert to this pointer type.
    std::string (*path)(const TempDir&);
};

class PackageSaveFailure : public testing::TestWithParam<UnwritableTarget>
{
};

TEST_P(PackageSaveFailure, ReportsTheFailureStatus)
{
    TempDir dir;
    const std::wstring target = velk_test::widen(GetParam().path(dir));
    PackagePtr package = createPackage(target);
    addPart(*package->getRoot(), L"p", "content");

    EZipStatus status = Package::eZipOk;
    EXPECT_FALSE(package->save(status));
    EXPECT_EQ(status, Package::eZipSaveFailed);
    status = Package::eZipOk;
    EXPECT_FALSE(package->saveAs(target.c_str(), status));
    EXPECT_EQ(status, Package::eZipSaveAsFailed);
}

// Three ways for a target to be no writable file: no name at all, a parent directory that was
// never made, and a path already taken by a directory.
INSTANTIATE_TEST_SUITE_P(
    Targets, PackageSaveFailure,
    testing::Values(UnwritableTarget{"EmptyPath", [](const TempDir&) { return std::string(); }},
                    UnwritableTarget{"MissingDirectory",
                                     [](const TempDir& dir) { return dir.file("missing/package.zip"); }},
                    UnwritableTarget{"ExistingDirectory", [](const TempDir& dir) { return dir.path(); }}),
    [](const testing::TestParamInfo<UnwritableTarget>& info) { return std::string(info.param.label); });

TEST(PackageSave, SaveAsWithANullPathFails)
{
    PackagePtr package = createPackage();
    EZipStatus status = Package::eZipOk;
    EXPECT_FALSE(package->saveAs(nullptr, status));
    EXPECT_EQ(status, Package::eZipSaveAsFailed);
}

// A node whose entry name has `length` characters: a part or folder named
// with 'n's below the folders of `path`.
struct NameLimitCase
{
    const char* label;
    std::vector<std::wstring> path;
    bool folder;
    std::size_t nameLength;
    bool fits;
};

void PrintTo(const NameLimitCase& c, std::ostream* out)
{
    *out << c.label;
}

class PackageEntryNameLimit : public testing::TestWithParam<NameLimitCase>
{
protected:
    // Order matters: the package is first saved with only the part named kept, which gives the
    // target a previous archive, and the node under test is added afterwards. Its creation is not
    // checked here; the tests look for the limit when saving.
    void SetUp() override
    {
        m_target = m_dir.file("limit.zip");
        m_package = createPackage(velk_test::widen(m_target));
        addPart(*m_package->getRoot(), L"kept", "previous content");
        EZipStatus status = Package::eZipOk;
        ASSERT_TRUE(m_package->save(status));
        m_previous = velk_test::readFileBytes(m_target);

        ZipFolder* folder = m_package->getRoot();
        for (const std::wstring& name : GetParam().path)
            folder = folder->createFolder(name.c_str());
        const std::wstring name(GetParam().nameLength, L'n');
        if (GetParam().folder)
            folder->createFolder(name.c_str());
        else
            addPart(*folder, name.c_str(), "data");
    }

    // The previous archive is still there, byte for byte, and alone.
    void expectPreviousFileKept() const
    {
        EXPECT_EQ(velk_test::readFileBytes(m_target), m_previous);
        EXPECT_EQ(velk_test::directoryListing(m_dir.path()), (std::vector<std::string>{"limit.zip"}));
    }

    TempDir m_dir;
    std::string m_target;
    PackagePtr m_package;
    std::string m_previous;
};

// Counts the bytes of the names as readArchive gives them, in UTF-8, and returns 0 for no entries.
// For the ASCII names of the limit table this equals the number of characters.
std::size_t longestEntryName(const std::vector<ArchiveEntry>& entries)
{
    std::size_t longest = 0;
    for (const ArchiveEntry& entry : entries)
        longest = std::max(longest, entry.name.size());
    return longest;
}

TEST_P(PackageEntryNameLimit, Save)
{
    EZipStatus status = Package::eZipOpenFailed;
    EXPECT_EQ(m_package->save(status), GetParam().fits);
    EXPECT_EQ(status, GetParam().fits ? Package::eZipOk : Package::eZipSaveFailed);
    if (GetParam().fits) {
        // Exactly 259 in every fitting case, so a name that was cut short would be noticed. A root
        // folder of 258 characters gets there by its closing delimiter.
        EXPECT_EQ(longestEntryName(readArchive(velk_test::readFileBytes(m_target))), 259u);
    } else {
        expectPreviousFileKept();
    }
}

TEST_P(PackageEntryNameLimit, SaveAs)
{
    EZipStatus status = Package::eZipOpenFailed;
    EXPECT_EQ(m_package->saveAs(velk_test::widen(m_target).c_str(), status), GetParam().fits);
    EXPECT_EQ(status, GetParam().fits ? Package::eZipOk : Package::eZipSaveAsFailed);
    if (!GetParam().fits)
        expectPreviousFileKept();
}

TEST_P(PackageEntryNameLimit, SaveToMemory)
{
    unsigned char* buffer = nullptr;
    EZipStatus status = Package::eZipOk;
    const std::uint32_t size = m_package->saveToMemory(&buffer, status);
    if (GetParam().fits) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(status, Package::eZipOk);
        EXPECT_EQ(longestEntryName(readArchive(std::string(reinterpret_cast<const char*>(buffer), size))), 259u);
    } else {
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(status, Package::eZipSaveAsFailed);
    }
    m_package->releaseBuffer(buffer);
}

// Name lengths count wchar_t units: a character beyond the Basic
// Multilingual Plane takes two where wchar_t has 16 bits (Windows), one
// where it has 32 (Linux).
TEST(PackageSave, TheEntryNameLimitCountsWideCharacterUnits)
{
    const std::wstring deseret = L"\U00010400";
    const std::size_t unitsPerCharacter = deseret.size();
    for (const std::size_t characters : {std::size_t{129}, std::size_t{130}}) {
        std::wstring name;
        for (std::size_t i = 0; i < characters; ++i)
            name += deseret;
        // With two units per character, 129 make 258 and fit while 130 make 260 and do not; with
        // one unit both fit. The limit does not apply to the encoded bytes: 129 characters already
        // take 4 * 129 = 516 bytes of UTF-8.
        const bool fits = characters * unitsPerCharacter <= Package::kMaxEntryNameLength;
        PackagePtr package = createPackage();
        addPart(*package->getRoot(), name.c_str(), "x");
        unsigned char* buffer = nullptr;
        EZipStatus status = Package::eZipOk;
        const std::uint32_t size = package->saveToMemory(&buffer, status);
        EXPECT_EQ(size != 0, fits) << characters << " characters";
        EXPECT_EQ(status, fits ? Package::eZipOk : Package::eZipSaveAsFailed) << characters << " characters";
        if (fits) {
            // Four bytes of UTF-8 for each, whatever the platform.
            EXPECT_EQ(longestEntryName(readArchive(std::string(reinterpret_cast<const char*>(buffer), size))),
                      4 * characters);
        }
        package->releaseBuffer(buffer);
    }
}

// A name holding a lone surrogate, which UTF-8 cannot encode, is saved with
// U+FFFD in its place, on either platform; the rest of the name stays.
TEST(PackageSave, ALoneSurrogateInANameIsSavedAsAReplacementCharacter)
{
    // 0xD800 opens a surrogate pair but is followed by b, and 0xDC00 below would close one but has
    // c before it, so neither forms a character.
    const std::wstring lone = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    const std::wstring trailing = {L'c', static_cast<wchar_t>(0xDC00)};
    PackagePtr package = createPackage();
    addPart(*package->getRoot(), lone.c_str(), "1");
    addPart(*package->getRoot(), trailing.c_str(), "2");
    const std::string bytes = savedBytes(*package);
    // EF BF BD is U+FFFD in UTF-8. The literal is split before b because b is a hex digit and
    // would otherwise be read as part of the escape \xBD.
    const std::vector<ArchiveEntry> expected = {{"a\xEF\xBF\xBD" "b", false, "1"}, {"c\xEF\xBF\xBD", false, "2"}};
    EXPECT_EQ(readArchive(bytes), expected);
    EZipStatus status = Package::eZipOpenFailed;
    PackagePtr reopened = velk_test::openFromBytes(bytes, status);
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened->getRoot()->getPart(L"a\uFFFDb"), nullptr);
    // The replacement is one-way: after reopening, the part is found under the new name and no
    // longer under the name it was given.
    EXPECT_EQ(reopened->getRoot()->getPart(lone.c_str()), nullptr);
}

const std::vector<std::wstring> kHundredFolders(100, L"a");

// Most cases sit in pairs on either side of the limit. A folder counts one character more than its
// name, for the closing delimiter, so 258 fits and 259 does not. A folder with an empty name adds
// nothing, not even a delimiter. The hundred folders put 200 characters before the last name, so a
// part of 59 still fits there and a folder of 59 does not.
INSTANTIATE_TEST_SUITE_P(
    Names, PackageEntryNameLimit,
    testing::Values(NameLimitCase{"RootPartOf259", {}, false, 259, true},
                    NameLimitCase{"RootPartOf260", {}, false, 260, false},
                    NameLimitCase{"RootFolderOf258", {}, true, 258, true},
                    NameLimitCase{"RootFolderOf259", {}, true, 259, false},
                    NameLimitCase{"NestedPartReaching259", {L"f"}, false, 257, true},
                    NameLimitCase{"NestedPartReaching260", {L"f"}, false, 258, false},
                    NameLimitCase{"PartBelowAnEmptyFolderName", {L""}, false, 259, true},
                    NameLimitCase{"DeepPartReaching259", kHundredFolders, false, 59, true},
                    NameLimitCase{"DeepPartReaching260", kHundredFolders, false, 60, false},
                    NameLimitCase{"DeepFolderReaching260", kHundredFolders, true, 59, false}),
    [](const testing::TestParamInfo<NameLimitCase>& info) { return std::string(info.param.label); });

#if defined(_WIN32)
// Keeps the test name on Windows, so that a run lists it as skipped and does not silently lack it.
TEST(PackageSave, FailedWriteUnderAFileSizeLimitKeepsThePreviousFile)
{
    GTEST_SKIP() << "Windows has no file size limit per process (RLIMIT_FSIZE) and no fork; the injected write "
                    "failures of the fault tests cover a full device there";
}
#else
TEST(PackageSave, FailedWriteUnderAFileSizeLimitKeepsThePreviousFile)
{
    TempDir dir;
    const std::string path = dir.file("limited.zip");
    PackagePtr package = createPackage(velk_test::widen(path));
    addPart(*package->getRoot(), L"small", "fits");
    EZipStatus status = Package::eZipOk;
    ASSERT_TRUE(package->save(status));
    const std::string previous = velk_test::readFileBytes(path);
    // Four times the limit set below, and noise, so compression cannot bring the archive under 1
    // MiB.
    addPart(*package->getRoot(), L"large", velk_test::noiseBytes(4 << 20, 3));

    // The limit applies to the child only; writing past it fails with EFBIG
    // once SIGXFSZ is ignored.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child works on its own copy of the package and leaves through _exit on every path, so it
    // neither runs further tests nor destroys dir, which the parent still needs.
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        EZipStatus childStatus = Package::eZipOk;
        const bool saved = package->save(childStatus);
        // Exit code 0 needs both a failed save and eZipSaveFailed. The result travels as an exit
        // code because a failed EXPECT in the child would not reach the parent's test result.
        _exit(saved ? 1 : childStatus == Package::eZipSaveFailed ? 0 : 2);
    }
    int result = 0;
    ASSERT_EQ(waitpid(child, &result, 0), child);
    ASSERT_TRUE(WIFEXITED(result));
    EXPECT_EQ(WEXITSTATUS(result), 0) << "1: saved past the limit, 2: wrong status, 3: no limit";
    EXPECT_EQ(velk_test::readFileBytes(path), previous);
    EXPECT_EQ(velk_test::directoryListing(dir.path()), (std::vector<std::string>{"limited.zip"}));
}
#endif

} // namespace
