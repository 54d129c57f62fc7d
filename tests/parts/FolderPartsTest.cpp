// A folder's operations on its child parts: create or empty, find, delete.
#include "tests/parts/PartsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velk_test;

// Covers how a folder creates, finds and deletes the parts directly under it. Names match without
// regard to case but keep the spelling they were created with, and parts and folders are looked up
// separately. Creating a name that is already there hands back the same part, emptied, so pointers
// obtained earlier stay valid until the part is deleted. The order of creation is the order of the
// indexes, and deletion closes the gap.
class FolderPartsTest : public ::testing::Test
{
protected:
    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
};

TEST_F(FolderPartsTest, ANewPartIsEmptyLinkedAndHasNoReplaceIndex)
{
    ZipPart* part = root->createPart(L"new.bin");
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part->getName(), L"new.bin");
    EXPECT_EQ(part->getParent(), root.get());
    EXPECT_EQ(part->size(), 0u);
    EXPECT_EQ(ZipPartTestAccess::replaceIndex(*part), kNoReplaceIndex);
    ASSERT_EQ(root->parts(), 1u);
    EXPECT_EQ(root->part(0), part);
}

TEST_F(FolderPartsTest, CreatingAnExistingNameEmptiesAndRewindsThatPart)
{
    const wchar_t* const spellings[] = {L"Data.bin", L"DATA.BIN", L"data.BIN"};
    ZipPart* first = root->createPart(L"Data.bin");
    ZipPartTestAccess::setReplaceIndex(*first, 12);
    ZipPart* later = root->createPart(L"later");
    for (const wchar_t* spelling : spellings) {
        ASSERT_TRUE(writeBytes(*first, "some content"));
        // The text has 12 bytes, so this puts the position at 9. A later position of 0 therefore
        // comes from createPart and not from the write.
        first->seek(-3, IBinaryStreamBase::eSeekEnd);
        EXPECT_EQ(root->createPart(spelling), first);
        EXPECT_EQ(first->size(), 0u);
        EXPECT_EQ(first->getCurPos(), 0u);
        EXPECT_STREQ(first->getName(), L"Data.bin");
        EXPECT_EQ(ZipPartTestAccess::replaceIndex(*first), 12);
    }
    ASSERT_EQ(root->parts(), 2u);
    // Reusing the part must not move it behind "later" in the index order.
    EXPECT_EQ(root->part(0), first);
    EXPECT_EQ(root->part(1), later);
}

TEST_F(FolderPartsTest, APartAndAFolderOfOneNameLiveSideBySide)
{
    ZipFolder* folder = root->createFolder(L"shared");
    ZipPart* part = root->createPart(L"SHARED");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(root->folders(), 1u);
    EXPECT_EQ(root->parts(), 1u);
    EXPECT_EQ(root->getFolder(L"shared"), folder);
    EXPECT_EQ(root->getPart(L"shared"), part);

    // Deleting by a shared name touches the part list only, so the folder pointer stays usable.
    EXPECT_TRUE(root->deletePart(L"shared"));
    EXPECT_EQ(root->getFolder(L"shared"), folder);
    EXPECT_EQ(root->getPart(L"shared"), nullptr);
}

TEST_F(FolderPartsTest, GetPartFindsInAnyCase)
{
    ZipPart* part = root->createPart(L"Mixed.Case");
    EXPECT_EQ(root->getPart(L"mixed.case"), part);
    EXPECT_EQ(root->getPart(L"MIXED.CASE"), part);
    // A leading piece of a name is no match; the whole name has to agree.
    EXPECT_EQ(root->getPart(L"Mixed"), nullptr);
    EXPECT_EQ(root->getPart(nullptr), nullptr);
}

TEST_F(FolderPartsTest, DeletingAPartDestroysItOnceAndKeepsTheOthersInOrder)
{
    ZipPart* a = root->createPart(L"a");
    // No pointer to "b" is kept, because the deletion below destroys the object.
    root->createPart(L"b");
    ZipPart* c = root->createPart(L"c");
    EXPECT_FALSE(root->deletePart(L"missing"));
    EXPECT_TRUE(root->deletePart(L"B"));
    // The first deletion already took the part out, so the same name now counts as missing, in
    // either case.
    EXPECT_FALSE(root->deletePart(L"b"));
    EXPECT_EQ(root->getPart(L"b"), nullptr);
    ASSERT_EQ(root->parts(), 2u);
    EXPECT_EQ(root->part(0), a);
    // "c" had index 2 and moves down to 1 once "b" is gone.
    EXPECT_EQ(root->part(1), c);
    EXPECT_EQ(ZipFolderTestAccess::lock(*root).word(), 0u);
}

TEST_F(FolderPartsTest, ANullNameMakesNothing)
{
    EXPECT_EQ(root->createPart(nullptr), nullptr);
    EXPECT_FALSE(root->deletePart(nullptr));
    EXPECT_EQ(root->parts(), 0u);
}

} // namespace
