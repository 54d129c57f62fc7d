// Exchange of a part's whole content with disk files.
#include "tests/parts/PartsTestSupport.h"

#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace velk_test;

// Checks reading a whole disk file into a part and writing a whole part to disk, called on the
// part itself. Both directions ignore the position when choosing what to transfer, and both throw
// CZipException when the file cannot be opened or created. A failed call leaves the part's content
// as it was. Reading keeps the position unless the new content is shorter, in which case it moves
// to the new end.
class PartFileExchangeTest : public ::testing::Test
{
protected:
    TempDir dir;
    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    ZipPart* part = root->createPart(L"part");
};

TEST_F(PartFileExchangeTest, ReadingAFileReplacesTheWholeContent)
{
    // The last size is 3 MiB plus 17 bytes, 3145745 in all, so it is no round multiple of a usual
    // buffer size.
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"empty", ""},
        {"five", "12345"},
        {"larger", noiseBytes(3 * 1024 * 1024 + 17, 1)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        // Puts at least 40 bytes in the part before each file. For the files of 0 and 5 bytes, old
        // content that was not cut off would show in the size.
        ASSERT_TRUE(writeBytes(*part, std::string(40, 'x')));
        writeFileBytes(dir.file(file.name), file.bytes);
        EXPECT_TRUE(part->readFromFile(dir.wideFile(file.name).c_str()));
        EXPECT_EQ(part->size(), file.bytes.size());
        EXPECT_EQ(contentOf(*part), file.bytes);
    }
}

TEST_F(PartFileExchangeTest, ReadingDoesNotSeek)
{
    ASSERT_TRUE(writeBytes(*part, "0123456789"));
    part->seek(2, IBinaryStreamBase::eSeekBegin);
    writeFileBytes(dir.file("in"), "abcde");
    ASSERT_TRUE(part->readFromFile(dir.wideFile("in").c_str()));
    EXPECT_EQ(part->getCurPos(), 2u);

    // A position beyond the new end moves to it.
    part->seek(0, IBinaryStreamBase::eSeekEnd);
    // The position is 5, the end of "abcde". The new content has only 2 bytes, so the position
    // drops to 2.
    writeFileBytes(dir.file("short"), "ab");
    ASSERT_TRUE(part->readFromFile(dir.wideFile("short").c_str()));
    EXPECT_EQ(part->getCurPos(), 2u);
    EXPECT_TRUE(part->eof());
}

TEST_F(PartFileExchangeTest, AFileThatCannotBeOpenedRaisesAndLeavesThePartAsItWas)
{
    ASSERT_TRUE(writeBytes(*part, "kept content"));
    part->seek(4, IBinaryStreamBase::eSeekBegin);
    // Three ways to fail: no such file, no such directory, and a path that is a directory itself.
    const std::wstring paths[] = {dir.wideFile("missing"), dir.wideFile("no/such/dir/file"), dir.widePath()};
    for (const std::wstring& path : paths) {
        EXPECT_THROW(part->readFromFile(path.c_str()), CZipException);
        // The file is opened before the part is touched. This differs from the folder's
        // createPartFromFile, which empties the part first.
        EXPECT_EQ(contentOf(*part), "kept content");
        EXPECT_EQ(part->getCurPos(), 4u);
    }
}

TEST_F(PartFileExchangeTest, WritingGivesTheWholeContentWhateverThePosition)
{
    const std::string bytes = noiseBytes(70000, 2);
    ASSERT_TRUE(writeBytes(*part, bytes));
    part->seek(123, IBinaryStreamBase::eSeekBegin);
    // An existing longer file is emptied first.
    writeFileBytes(dir.file("out"), std::string(100000, 'o'));
    // The existing file is 30000 bytes longer than the part, so without emptying it a tail of "o"
    // would remain.
    EXPECT_TRUE(part->writeToFile(dir.wideFile("out").c_str()));
    EXPECT_EQ(readFileBytes(dir.file("out")), bytes);
    EXPECT_EQ(part->getCurPos(), 123u);
    EXPECT_EQ(contentOf(*part), bytes);
}

TEST_F(PartFileExchangeTest, AnEmptyPartWritesAnEmptyFile)
{
    EXPECT_TRUE(part->writeToFile(dir.wideFile("empty").c_str()));
    // The file must be made even though there are no bytes to write. Checking this first keeps the
    // comparison with "" from standing alone.
    ASSERT_TRUE(std::filesystem::exists(dir.file("empty")));
    EXPECT_EQ(readFileBytes(dir.file("empty")), "");
}

TEST_F(PartFileExchangeTest, AFileThatCannotBeCreatedRaises)
{
    ASSERT_TRUE(writeBytes(*part, "abc"));
    EXPECT_THROW(part->writeToFile(dir.wideFile("no/such/dir/file").c_str()), CZipException);
    EXPECT_EQ(contentOf(*part), "abc");
}

TEST_F(PartFileExchangeTest, NonAsciiPathsRoundTrip)
{
    ASSERT_TRUE(writeBytes(*part, "grüße"));
    // Mixes accented Latin and Chinese characters in the file name. Writing and reading must
    // convert the path the same way, or the second part would not find the file.
    const std::wstring path = dir.widePath() + L"/d\u00e9j\u00e0 \u6587\u4ef6.bin";
    ASSERT_TRUE(part->writeToFile(path.c_str()));
    ZipPart* other = root->createPart(L"other");
    ASSERT_TRUE(other->readFromFile(path.c_str()));
    EXPECT_EQ(contentOf(*other), "grüße");
}

} // namespace
