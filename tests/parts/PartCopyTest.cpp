// Copying a part under its own name into another folder.
#include "tests/parts/PartsTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velk_test;

// Checks copying a part into another folder of the same tree. A successful copy is a separate part
// with the same name and bytes but no replace index, and the source keeps its position. The target
// must be a different folder in which the name is free in any case; otherwise copyTo gives false
// and both folders stay as they were.
class PartCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeBytes(*source, "copied bytes"));
        // Position 3 and index 5 differ from a new part's values, so the tests can tell whether
        // copying disturbs the first or carries over the second.
        source->seek(3, IBinaryStreamBase::eSeekBegin);
        ZipPartTestAccess::setReplaceIndex(*source, 5);
    }

    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    // The folders and the source are owned by the tree under root. They are created by these
    // initialisers, so root has to be declared first.
    ZipFolder* home = root->createFolder(L"home");
    ZipFolder* elsewhere = root->createFolder(L"elsewhere");
    ZipPart* source = home->createPart(L"Report.txt");
};

TEST_F(PartCopyTest, ACopyInAnotherFolderHasTheNameAndBytesButNoReplaceIndex)
{
    ASSERT_TRUE(source->copyTo(elsewhere));
    // The lookup uses another case on purpose, while the copy's own name must keep the source's
    // spelling.
    ZipPart* copy = elsewhere->getPart(L"report.txt");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy->getName(), L"Report.txt");
    EXPECT_EQ(copy->getParent(), elsewhere);
    EXPECT_EQ(contentOf(*copy), "copied bytes");
    EXPECT_EQ(ZipPartTestAccess::replaceIndex(*copy), kNoReplaceIndex);
    EXPECT_EQ(source->getCurPos(), 3u);
    EXPECT_EQ(contentOf(*source), "copied bytes");
    EXPECT_EQ(home->parts(), 1u);
}

TEST_F(PartCopyTest, TheCopyIsIndependentOfItsSource)
{
    ASSERT_TRUE(source->copyTo(elsewhere));
    ZipPart* copy = elsewhere->getPart(L"Report.txt");
    // The source is still at position 3, so this overwrites "ied" and gives "copXYZ bytes". The
    // copy must not change with it.
    ASSERT_TRUE(writeBytes(*source, "XYZ"));
    copy->seek(0, IBinaryStreamBase::eSeekEnd);
    ASSERT_TRUE(writeBytes(*copy, "!"));
    EXPECT_EQ(contentOf(*source), "copXYZ bytes");
    EXPECT_EQ(contentOf(*copy), "copied bytes!");
}

TEST_F(PartCopyTest, AnEmptyPartCopiesToAnEmptyPart)
{
    ZipPart* empty = home->createPart(L"empty");
    ASSERT_TRUE(empty->copyTo(elsewhere));
    ZipPart* copy = elsewhere->getPart(L"empty");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->size(), 0u);
}

TEST_F(PartCopyTest, RefusedTargetsGiveFalseAndChangeNothing)
{
    ZipPart* taken = elsewhere->createPart(L"REPORT.TXT");
    ASSERT_TRUE(writeBytes(*taken, "keep"));
    ZipPart* otherPart = elsewhere->createPart(L"other");

    const struct
    {
        const char* why;
        // Folders and parts both convert to this base type, so a part can be passed as a target
        // and has to be refused at run time.
        ZipData* target;
    } refused[] = {
        {"no target", nullptr},
        {"its own folder", home},
        {"a folder holding the name in another case", elsewhere},
        {"a part, not a folder", otherPart},
        {"the part itself", source},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(source->copyTo(r.target));
    }
    EXPECT_EQ(home->parts(), 1u);
    // These are "REPORT.TXT" and "other", both made by the test, so no refused copy added a part.
    EXPECT_EQ(elsewhere->parts(), 2u);
    EXPECT_EQ(contentOf(*taken), "keep");
    EXPECT_EQ(source->getCurPos(), 3u);
}

TEST_F(PartCopyTest, ASubStreamHasNoNameToCopyUnder)
{
    // makeSubStream returns a more general type, and copyTo needs the ZipPart behind it.
    auto* window = dynamic_cast<ZipPart*>(source->makeSubStream(0, 4));
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->copyTo(elsewhere));
    EXPECT_EQ(elsewhere->parts(), 0u);
    // The window is given up through its own call, not by deleting the pointer.
    window->deleteSubStream();
}

} // namespace
