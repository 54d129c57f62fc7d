// Deep copies of a folder with its subtree into another folder, also one of
// another package.
#include "tests/parts/PartsTestSupport.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace velk_test;
using Velk::Serialization::ZipPackage;

// One node of a subtree, as seen from the subtree's top.
struct NodeImage
{
    // Relative to the top. A folder's path ends in a backslash, so a folder and a part of the same
    // name stay apart.
    std::wstring path;
    bool isFolder;
    std::string bytes;
    std::uint16_t replaceIndex;

    // Leaves out the replace index, because a copy is expected to have none where its source may
    // have one.
    bool sameShape(const NodeImage& other) const
    {
        return path == other.path && isFolder == other.isFolder && bytes == other.bytes;
    }
};

// Every node below `top`, parents before children and each list in its
// order, walked without recursion.
std::vector<NodeImage> imageOf(const ZipFolder& top)
{
    // Children are recorded when their parent is visited, not when their own turn comes. A top
    // with folders x and z, where x holds part c, gives x\, z\, x\c.
    std::vector<NodeImage> nodes;
    std::vector<std::pair<const ZipFolder*, std::wstring>> pending{{&top, L""}};
    while (!pending.empty()) {
        auto [folder, path] = pending.back();
        pending.pop_back();
        for (std::uint32_t i = 0; i < folder->parts(); ++i) {
            const ZipPart* part = folder->part(i);
            nodes.push_back({path + part->getName(), false, contentOf(*part), ZipPartTestAccess::replaceIndex(*part)});
        }
        // Pushed in reverse, so the first child is visited first.
        for (std::uint32_t i = folder->folders(); i-- > 0;) {
            const ZipFolder* child = folder->folder(i);
            pending.emplace_back(child, path + child->getName() + L"\\");
        }
        for (std::uint32_t i = 0; i < folder->folders(); ++i) {
            const ZipFolder* child = folder->folder(i);
            nodes.push_back({path + child->getName() + L"\\", true, "", ZipFolderTestAccess::replaceIndex(*child)});
        }
    }
    return nodes;
}

void expectSameShape(const std::vector<NodeImage>& actual, const std::vector<NodeImage>& expected)
{
    // A fatal failure returns from this helper alone. That keeps the indexing below in range, but
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(actual[i].sameShape(expected[i]))
            << "node " << i << ": " << ::testing::PrintToString(actual[i].path) << " vs "
            << ::testing::PrintToString(expected[i].path);
    }
}

// Each test gets two new packages: first holds the source tree, and second serves as the other
// package to copy into. SetUp() ends with an image of the source, against which tests compare both
// the copy and the original.
class FolderCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked here because newPackage() returns a value and so can't use ASSERT. A failure
        // skips the test body, but TearDown() still runs.
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // source: parts b and a, folders x (part c, folder y with part d),
        // z (empty) and w (part e), every node with a replace index.
        source = first->getRoot()->createFolder(L"Source");
        fill(source->createPart(L"b"), "bee");
        fill(source->createPart(L"a"), "");
        ZipFolder* x = source->createFolder(L"x");
        fill(x->createPart(L"c"), std::string(5000, 'c'));
        ZipFolder* y = x->createFolder(L"y");
        // The length is given because the literal holds a NUL, at which the string would otherwise
        // end.
        fill(y->createPart(L"d"), std::string("d\0d", 3));
        ZipFolder* z = source->createFolder(L"z");
        fill(source->createFolder(L"w")->createPart(L"e"), "e");
        // Source, x, y and z get 1 to 4, then the two parts directly in source get 5 and 6, so an
        // index carried over into a copy would show.
        std::uint16_t index = 1;
        for (ZipFolder* folder : {source, x, y, z})
            ZipFolderTestAccess::setReplaceIndex(*folder, index++);
        for (std::uint32_t i = 0; i < source->parts(); ++i)
            ZipPartTestAccess::setReplaceIndex(*source->part(i), index++);
        before = imageOf(*source);
    }

    void TearDown() override
    {
        ZipPackage::destroy(first);
        ZipPackage::destroy(second);
    }

    static void fill(ZipPart* part, const std::string& bytes)
    {
        ASSERT_TRUE(writeBytes(*part, bytes));
        // Leaves the position in the middle, so a copy that read from the current position would
        // lose the start of the content.
        part->seek(static_cast<std::int64_t>(bytes.size() / 2), IBinaryStreamBase::eSeekBegin);
    }

    static ZipPackage* newPackage()
    {
        // Starts as a failure, so create() has to set the status for the check to pass.
        ZipPackage::EZipStatus status = ZipPackage::eZipCreateFailed;
        ZipPackage* package = ZipPackage::create(status);
        EXPECT_EQ(status, ZipPackage::eZipOk);
        return package;
    }

    ZipPackage* first = newPackage();
    ZipPackage* second = newPackage();
    ZipFolder* source = nullptr;
    std::vector<NodeImage> before;
};

TEST_F(FolderCopyTest, ACopyInAnotherPackageHasTheSameTreeWithoutReplaceIndexes)
{
    ZipFolder* target = second->getRoot()->createFolder(L"target");
    ASSERT_TRUE(source->copyTo(target));
    ASSERT_EQ(target->folders(), 1u);
    ZipFolder* copy = target->folder(0);
    // imageOf() doesn't include the folder it starts from, so the copy's own name and index are
    // checked apart.
    EXPECT_STREQ(copy->getName(), L"Source");
    EXPECT_EQ(ZipFolderTestAccess::replaceIndex(*copy), kNoReplaceIndex);

    const std::vector<NodeImage> copied = imageOf(*copy);
    expectSameShape(copied, before);
    for (const NodeImage& node : copied)
        EXPECT_EQ(node.replaceIndex, kNoReplaceIndex) << ::testing::PrintToString(node.path);

    // The source is as it was, positions included.
    const std::vector<NodeImage> after = imageOf(*source);
    expectSameShape(after, before);
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].replaceIndex, before[i].replaceIndex);
    // Still where fill() left it: 3 bytes / 2 = 1.
    EXPECT_EQ(source->getPart(L"b")->getCurPos(), 1u);
}

TEST_F(FolderCopyTest, ACopyInAnotherPackageSurvivesSavingAndReopening)
{
    ZipFolder* target = second->getRoot()->createFolder(L"target");
    ASSERT_TRUE(source->copyTo(target));

    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    unsigned char* buffer = nullptr;
    const std::uint32_t size = second->saveToMemory(&buffer, status);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(status, ZipPackage::eZipOk);
    ZipPackage* reopened = ZipPackage::open(buffer, size, status);
    // Released before the reopened package is read, so the checks below also require that its
    // content doesn't depend on the buffer.
    second->releaseBuffer(buffer);
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(status, ZipPackage::eZipOk);

    ZipFolder* reopenedTarget = reopened->getRoot()->getFolder(L"target");
    ASSERT_NE(reopenedTarget, nullptr);
    ZipFolder* copy = reopenedTarget->getFolder(L"Source");
    ASSERT_NE(copy, nullptr);
    // Loading lists child folders by descending name, so compare the nodes
    // by path: every name, kind and byte must have come back.
    auto byPath = [](std::vector<NodeImage> nodes) {
        std::sort(nodes.begin(), nodes.end(),
                  [](const NodeImage& a, const NodeImage& b) { return a.path < b.path; });
        return nodes;
    };
    expectSameShape(byPath(imageOf(*copy)), byPath(before));
    // TearDown() destroys just the two packages of the fixture.
    ZipPackage::destroy(reopened);
}

TEST_F(FolderCopyTest, ACopyIntoAnUnrelatedFolderOfTheSamePackage)
{
    ZipFolder* sibling = first->getRoot()->createFolder(L"sibling");
    ASSERT_TRUE(source->copyTo(sibling));
    // Looked up in lower case, as folder names match regardless of case.
    expectSameShape(imageOf(*sibling->getFolder(L"source")), before);
    // Copying once more under another parent works as well.
    ZipFolder* nested = sibling->createFolder(L"nested");
    ASSERT_TRUE(source->copyTo(nested));
    expectSameShape(imageOf(*nested->getFolder(L"Source")), before);
    expectSameShape(imageOf(*source), before);
}

TEST_F(FolderCopyTest, AnEmptyFolderCopiesToAnEmptyFolder)
{
    ZipFolder* empty = source->getFolder(L"z");
    ASSERT_TRUE(empty->copyTo(second->getRoot()));
    ZipFolder* copy = second->getRoot()->getFolder(L"z");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->folders(), 0u);
    EXPECT_EQ(copy->parts(), 0u);
}

TEST_F(FolderCopyTest, RefusedTargetsGiveFalseAndChangeNothing)
{
    ZipFolder* root = first->getRoot();
    ZipFolder* occupied = second->getRoot()->createFolder(L"occupied");
    // SOURCE differs from Source only in case, and the part inside it would reveal a merge or a
    // replacement.
    occupied->createFolder(L"SOURCE")->createPart(L"mine");
    const std::vector<NodeImage> occupiedBefore = imageOf(*occupied);
    const std::vector<NodeImage> rootBefore = imageOf(*root);

    // The targets are ZipData pointers so that the table can hold a part and null beside the
    // folders. The parent belongs here because it already holds a folder of that name, the source
    // itself.
    const struct
    {
        const char* why;
        ZipData* target;
    } refused[] = {
        {"no target", nullptr},
        {"a part", source->getPart(L"b")},
        {"the folder itself", source},
        {"a child of its own", source->getFolder(L"x")},
        {"a folder deep inside its subtree", source->getFolder(L"x")->getFolder(L"y")},
        {"its own parent", root},
        {"a folder that holds one of its name in another case", occupied},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(source->copyTo(r.target));
    }
    // The image of root takes in the whole source subtree, so it covers the targets inside that
    // subtree too.
    expectSameShape(imageOf(*root), rootBefore);
    expectSameShape(imageOf(*occupied), occupiedBefore);
}

TEST_F(FolderCopyTest, AVeryDeepTreeCopiesWithoutRecursion)
{
    // Deep enough that a stack frame or more per level would be likely to exhaust the call stack.
    constexpr int kDepth = 100000;
    ZipFolder* top = first->getRoot()->createFolder(L"deep");
    ZipFolder* node = top;
    for (int level = 0; level < kDepth; ++level) {
        node = node->createFolder(L"n");
        // Levels 0, 1000 and so on up to 99000 get a part, 100 in total, each holding its level as
        // text.
        if (level % 1000 == 0)
            fill(node->createPart(L"p"), std::to_string(level));
    }
    ASSERT_TRUE(top->copyTo(second->getRoot()));

    const ZipFolder* original = top;
    const ZipFolder* copy = second->getRoot()->getFolder(L"deep");
    // Runs kDepth + 1 times, for top and the folders below it. Level 0 is top here, so the part
    // made at level 0 above turns up at level 1.
    for (int level = 0; level <= kDepth; ++level) {
        ASSERT_NE(copy, nullptr) << "level " << level;
        ASSERT_EQ(copy->folders(), original->folders()) << "level " << level;
        ASSERT_EQ(copy->parts(), original->parts()) << "level " << level;
        if (original->parts() != 0) {
            ASSERT_EQ(contentOf(*copy->part(0)), contentOf(*original->part(0))) << "level " << level;
        }
        // At the deepest folder this asks for a child that doesn't exist. The copy must then give
        // null, and the loop ends before either pointer is used again.
        original = original->folder(0);
        copy = copy->folder(0);
    }
    EXPECT_EQ(copy, nullptr);
}

} // namespace
