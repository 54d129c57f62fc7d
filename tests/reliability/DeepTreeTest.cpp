// A tree 30,000 folders deep, built through the API: destroying it, copying
// it, asking for its deepest path and saving it must not recurse over the
// depth (the sanitizers' larger frames would exhaust the stack long before).
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using velk_test::ZipFolder;
using velk_test::ZipPackage;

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

} // namespace
