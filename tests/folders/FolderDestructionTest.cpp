// Destroying folders: directly, through their parent, and with subtrees
// deep enough that a recursive destruction would exhaust the stack.
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/folders/ChildNames.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using folders_test::childNames;
using Velk::Serialization::ZipFolder;
using Access = Velk::Serialization::ZipFolderTestAccess;
using Names = std::vector<std::wstring>;

// All the deep tests share this count. growChain puts one part in every folder it makes, so each
// chain adds 200,000 nodes below its top.
constexpr std::size_t kDeep = 100000;

// A chain of `depth` folders below `top`, each holding one part; gives the
// deepest folder.
ZipFolder* growChain(ZipFolder* top, std::size_t depth)
{
    ZipFolder* node = top;
    for (std::size_t i = 0; i < depth; ++i) {
        // createFolder returns the existing child when a name is taken, so top must not already
        // hold a "level" folder. Further down the repeated name cannot clash, because each new
        // parent starts out empty.
        node = node->createFolder(L"level");
        node->createPart(L"content");
    }
    return node;
}

TEST(FolderDestruction, LinkedFolderDestroyedDirectlyLeavesItsParent)
{
    auto root = Access::makeRoot();
    for (const wchar_t* name : {L"a", L"b", L"c", L"d"})
        root->createFolder(name);
    ZipFolder* b = root->getFolder(L"b");
    b->createFolder(L"b1")->createFolder(L"b11");
    b->createPart(L"part");

    delete b;
    EXPECT_EQ(childNames(*root), (Names{L"a", L"c", L"d"}));
    // With b gone the list is a, c, d, so index 2 is d, the last entry. Together with b from the
    // middle and a from the front, this covers each position a folder can be unlinked from.
    delete root->folder(2);
    EXPECT_EQ(childNames(*root), (Names{L"a", L"c"}));
    delete root->folder(0);
    EXPECT_EQ(childNames(*root), (Names{L"c"}));
    EXPECT_EQ(Access::lock(*root).word(), 0u);
}

// Children go first entry first, parts after folders; every node leaves its
// parent's list as it goes and the locks end free.
TEST(FolderDestruction, WideAndNestedSubtreeIsDestroyedCompletely)
{
    auto root = Access::makeRoot();
    ZipFolder* top = root->createFolder(L"top");
    for (int i = 0; i < 20; ++i) {
        ZipFolder* child = top->createFolder((L"child" + std::to_wstring(i)).c_str());
        child->createPart(L"p");
        // Each child accounts for 12 nodes: itself, its part, and five grandchildren with a part
        // each. With top and its own part, deleteFolder has 242 nodes to destroy.
        for (int j = 0; j < 5; ++j)
            child->createFolder((L"grandchild" + std::to_wstring(j)).c_str())->createPart(L"q");
    }
    top->createPart(L"top part");
    root->createFolder(L"sibling");

    EXPECT_TRUE(root->deleteFolder(L"top"));
    EXPECT_EQ(childNames(*root), (Names{L"sibling"}));
    EXPECT_EQ(Access::lock(*root).word(), 0u);
}

TEST(FolderDestruction, VeryDeepTreeThroughTheRoot)
{
    auto root = Access::makeRoot();
    growChain(root.get(), kDeep);
    // There is nothing left to inspect afterwards; the test passes by getting through this
    // destruction.
    root.reset();
}

TEST(FolderDestruction, VeryDeepSubtreeThroughDeleteFolder)
{
    auto root = Access::makeRoot();
    ZipFolder* keep = root->createFolder(L"keep");
    ZipFolder* deep = root->createFolder(L"deep");
    growChain(deep, kDeep);
    EXPECT_TRUE(root->deleteFolder(L"deep"));
    EXPECT_EQ(root->folders(), 1u);
    EXPECT_EQ(root->folder(0), keep);
}

TEST(FolderDestruction, VeryDeepSubtreeDestroyedFromTheMiddle)
{
    auto root = Access::makeRoot();
    ZipFolder* bottom = growChain(root.get(), kDeep);
    // Walk up half way and destroy that folder directly.
    ZipFolder* middle = bottom;
    // The bottom folder is at level 100,000, so 50,000 steps up end at level 50,000. Deleting that
    // one takes 50,001 folders with it, and root's own destructor later handles the other 49,999.
    for (std::size_t i = 0; i < kDeep / 2; ++i)
        middle = static_cast<ZipFolder*>(middle->getParent());
    // The parent has to be read before the delete, since middle cannot be asked for it afterwards.
    auto* above = static_cast<ZipFolder*>(middle->getParent());
    delete middle;
    EXPECT_EQ(above->folders(), 0u);
    EXPECT_EQ(above->parts(), 1u);
    EXPECT_EQ(Access::lock(*above).word(), 0u);
}

TEST(FolderDestruction, VeryDeepDetachedSubtree)
{
    auto root = Access::makeRoot();
    ZipFolder* deep = root->createFolder(L"deep");
    growChain(deep, kDeep);
    // Passing false only unlinks, so deep stays valid and its whole chain stays attached. Passing
    // true further down destroys it, and the pointer must not be used after that.
    ASSERT_TRUE(root->removeFolder(deep, false));
    EXPECT_EQ(root->folders(), 0u);
    EXPECT_TRUE(root->addFolder(deep));
    EXPECT_TRUE(root->removeFolder(deep, true));
    EXPECT_EQ(root->folders(), 0u);
}

} // namespace
