// A tree 30,000 folders deep, built through the API: destroying it, copying
// it, asking for its deepest path and saving it must not recurse over the
// depth (the sanitizers' larger frames would exhaust the stack long before).
// Chains as deep read from entry names, where every folder along them has
// one child, and the longest names a save writes, read back.
#include "tests/fixtures/ZipFixture.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using velk_test::ZipFolder;
using velk_test::ZipPackage;
using velk_test::ZipPart;

constexpr int kDepth = 30000;

// The deepest folder of a chain of `depth` folders named "d" below `top`.
ZipFolder* chain(ZipFolder& top, int depth)
{
    ZipFolder* folder = &top;
    for (int i = 0; i < depth; ++i)
        folder = folder->createFolder(L"d");
    return folder;
}

TEST(DeepTreeTest, ThirtyThousandLevelsAreCopiedPathedSavedAndDestroyed)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::PackageHandle package(ZipPackage::create(status));
    ASSERT_NE(package, nullptr);
    ZipFolder* root = package->getRoot();
    ZipFolder* source = root->createFolder(L"source");
    ZipFolder* deepest = chain(*source, kDepth);
    ASSERT_NE(deepest->createPart(L"leaf"), nullptr);

    // "source\" then "d\" per level, then "leaf".
    std::vector<wchar_t> path(2 * kDepth + 16);
    std::uint64_t length = 0;
    ASSERT_TRUE(deepest->part(0)->getPathInPackage(path.data(), path.size(), length, false));
    EXPECT_EQ(length, 7 + 2 * kDepth + 4);

    ZipFolder* target = root->createFolder(L"target");
    ASSERT_TRUE(source->copyTo(target));
    ZipFolder* copied = target->getFolder(L"source");
    for (int i = 0; i < kDepth && copied != nullptr; ++i)
        copied = copied->getFolder(L"d");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->getPart(L"leaf"), nullptr);

    // Entry names longer than 259 characters fail the save, with nothing
    // handed out.
    EXPECT_TRUE(velk_test::saveBytes(*package, status).empty());
    EXPECT_EQ(status, ZipPackage::eZipSaveAsFailed);

    // Deleting one deep chain, then destroying the package with the other.
    EXPECT_TRUE(root->deleteFolder(L"source"));
    EXPECT_EQ(root->folders(), 1u);
}

// Each top folder's chain comes from one entry's name of 65,000 bytes; one
// level of the first chain has a second child, and a directory entry spells
// a level of the second chain in capitals. Every level is found without
// regard to case and holds exactly its children.
TEST(DeepTreeTest, ChainsReadFromLongEntryNamesHaveOneFolderPerLevel)
{
    constexpr int kLevels = 32000;
    std::string chain;
    for (int i = 0; i < kLevels; ++i)
        chain += "a/";
    velk_test::ZipFixture zip;
    zip.addFile("0/" + chain + "part.txt", "first", 8);
    zip.addFile("1/" + chain + "part.txt", "second");
    zip.addFile("0/a/a/side.txt", "side");
    zip.addDirectory("1/A/A/A/");
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::PackageHandle package = velk_test::openBytes(zip.bytes(), status);
    ASSERT_NE(package, nullptr) << status;
    ZipFolder* root = package->getRoot();
    ASSERT_EQ(root->folders(), 2u);
    for (const wchar_t* top : {L"0", L"1"}) {
        ZipFolder* folder = root->getFolder(top);
        ASSERT_NE(folder, nullptr);
        const bool first = top[0] == L'0';
        for (int level = 1; level <= kLevels; ++level) {
            ASSERT_EQ(folder->folders(), 1u) << level;
            ASSERT_EQ(folder->parts(), first && level == 3 ? 1u : 0u) << level;
            folder = folder->getFolder(level % 2 ? L"A" : L"a");
            ASSERT_NE(folder, nullptr) << level;
            // The directory entry names the third level in capitals, and
            // spells the two made above it, which the walk reaches from it.
            EXPECT_STREQ(folder->getName(), !first && level <= 3 ? L"A" : L"a") << level;
        }
        EXPECT_EQ(folder->folders(), 0u);
        ZipPart* part = folder->getPart(L"PART.TXT");
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->size(), first ? 5u : 6u);
    }
    ZipPart* side = root->getFolder(L"0")->getFolder(L"a")->getFolder(L"a")->getPart(L"side.txt");
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->size(), 4u);
}

// The longest entry names a save writes (259 characters), over many levels,
// come back from the saved archive with the same tree and bytes.
TEST(DeepTreeTest, TheLongestSavedNamesComeBackWhole)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    velk_test::PackageHandle package(ZipPackage::create(status));
    ASSERT_NE(package, nullptr);
    // 120 levels of "d\" (240 characters), then names that fill the path
    // to 259 characters: one long part name, and a folder of 18 letters with
    // a one-letter part.
    ZipFolder* deepest = chain(*package->getRoot(), 120);
    const std::wstring longName(19, L'n');
    ASSERT_NE(deepest->createPart(longName.c_str()), nullptr);
    deepest->part(0)->writeByteArray("long", 4);
    ZipFolder* wide = deepest->createFolder(std::wstring(17, L'w').c_str());
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(wide->createPart(L"p"), nullptr);
    wide->part(0)->writeByteArray("wide", 4);

    const std::string saved = velk_test::saveBytes(*package, status);
    ASSERT_FALSE(saved.empty()) << status;
    velk_test::PackageHandle reopened = velk_test::openBytes(saved, status);
    ASSERT_NE(reopened, nullptr) << status;
    ZipFolder* folder = reopened->getRoot();
    for (int level = 0; level < 120; ++level) {
        ASSERT_EQ(folder->folders(), 1u) << level;
        folder = folder->getFolder(L"D");
        ASSERT_NE(folder, nullptr) << level;
    }
    ASSERT_EQ(folder->parts(), 1u);
    EXPECT_EQ(std::wstring(folder->part(0)->getName()), longName);
    EXPECT_EQ(folder->part(0)->size(), 4u);
    ZipFolder* reopenedWide = folder->getFolder(std::wstring(17, L'W').c_str());
    ASSERT_NE(reopenedWide, nullptr);
    EXPECT_EQ(std::wstring(reopenedWide->getName()), std::wstring(17, L'w'));
    ASSERT_NE(reopenedWide->getPart(L"P"), nullptr);
    EXPECT_EQ(reopenedWide->getPart(L"p")->size(), 4u);
}

} // namespace
