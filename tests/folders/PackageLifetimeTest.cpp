// The package object: both create factories, the accessors, destruction of
// the whole tree, and the status values.
#include "tests/fixtures/TempDir.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;

TEST(PackageLifetime, StatusValues)
{
    // The numbers are pinned one by one, so inserting or reordering an enumerator fails here even
    // though code using the names would still compile.
    EXPECT_EQ(static_cast<int>(ZipPackage::eZipOk), 0);
    EXPECT_EQ(static_cast<int>(ZipPackage::eZipCreateFailed), 1);
    EXPECT_EQ(static_cast<int>(ZipPackage::eZipOpenFailed), 2);
    EXPECT_EQ(static_cast<int>(ZipPackage::eZipSaveFailed), 3);
    EXPECT_EQ(static_cast<int>(ZipPackage::eZipSaveAsFailed), 4);
    EXPECT_EQ(sizeof(ZipPackage::EZipStatus), 4u);
}

TEST(PackageLifetime, CreateWithoutPathGivesAnEmptyPackage)
{
    // Starting from a failure value shows that create writes eZipOk itself and does not just leave
    // the caller's variable alone.
    ZipPackage::EZipStatus status = ZipPackage::eZipSaveAsFailed;
    ZipPackage* package = ZipPackage::create(status);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(status, ZipPackage::eZipOk);
    // A package without a path reports an empty string, not a null pointer, so callers can build a
    // string from the result without checking.
    ASSERT_NE(package->getFilePath(), nullptr);
    EXPECT_EQ(std::wstring(package->getFilePath()), L"");
    EXPECT_FALSE(package->isReadOnly());

    ZipFolder* root = package->getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::wstring(root->getName()), L"");
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->folders(), 0u);
    EXPECT_EQ(root->parts(), 0u);
    package->destroy();
}

TEST(PackageLifetime, CreateWithPathCopiesItAndTouchesNoDisk)
{
    velk_test::TempDir dir;
    std::wstring path = dir.wideFile("missing dir/new \u00E4rchive.zip");
    ZipPackage::EZipStatus status = ZipPackage::eZipOpenFailed;
    ZipPackage* package = ZipPackage::create(path.c_str(), status);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(status, ZipPackage::eZipOk);
    // Different addresses show that the package does not keep the caller's pointer. The content
    // check below needs this to hold once path is overwritten.
    EXPECT_NE(package->getFilePath(), path.c_str());
    // This second copy must be taken before path is changed, or there would be nothing left to
    // compare with.
    const std::wstring expected = path;
    // Filling the old buffer with x before giving it up means a package that still pointed into it
    // would read wrong text instead of passing by luck.
    path.assign(path.size(), L'x');
    path.clear();
    path.shrink_to_fit();
    EXPECT_EQ(std::wstring(package->getFilePath()), expected);
    EXPECT_FALSE(package->isReadOnly());

    struct stat fileStatus {};
    // Checking the directory is enough: the archive could not have been written without it. A
    // nonzero result from stat means that it was not created.
    EXPECT_NE(::stat(dir.file("missing dir").c_str(), &fileStatus), 0);
    ZipPackage::destroy(package);
}

TEST(PackageLifetime, NullPathFailsToCreate)
{
    // The status starts at eZipOk here, the opposite of the tests above, so the failure value must
    // come from create.
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    EXPECT_EQ(ZipPackage::create(nullptr, status), nullptr);
    EXPECT_EQ(status, ZipPackage::eZipCreateFailed);
}

TEST(PackageLifetime, RootStaysTheSameAndDestroyTakesTheWholeTree)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::create(L"archive.zip", status);
    ASSERT_NE(package, nullptr);
    ZipFolder* root = package->getRoot();
    ZipFolder* a = root->createFolder(L"a");
    a->createFolder(L"b")->createFolder(L"c")->createPart(L"part");
    a->createPart(L"other");
    root->createFolder(L"d");
    // The root is compared by address after children were added and again after one was deleted,
    // so a caller may hold on to the pointer from getRoot for as long as the package lives.
    EXPECT_EQ(package->getRoot(), root);
    EXPECT_TRUE(root->deleteFolder(L"d"));
    EXPECT_EQ(package->getRoot(), root);
    // Under the leak checker, anything left of the tree shows up here.
    package->destroy();
}

TEST(PackageLifetime, DestroyThroughNullDoesNothing)
{
    // Only the static form can be given null, as the member form needs an object to be called on.
    ZipPackage::destroy(nullptr);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::create(status);
    ASSERT_NE(package, nullptr);
    // Deleting is the same as destroying.
    delete package;
}

} // namespace
