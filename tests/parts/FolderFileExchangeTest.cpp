// Filling a folder's part from a disk file and writing one out to a disk
// file: the path comes first, the part's name second.
#include "tests/parts/PartsTestSupport.h"

#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace velk_test;

// Checks that a folder can fill one of its parts from a disk file and write a part back out, and
// what is left in the tree and on disk when that fails. Each test puts its files in a temporary
// directory, calls the root folder, then compares the result, the part's bytes and the number of
// parts. Creation reports failure as null and extraction as false, so nothing here expects an
// exception. After each test the root's lock word must be back at 0, so a return path that kept
// the lock fails that test.
class FolderFileExchangeTest : public ::testing::Test
{
protected:
    // GoogleTest runs this before it destroys the fixture, so root still exists when its lock is
    // read.
    void TearDown() override { EXPECT_EQ(ZipFolderTestAccess::lock(*root).word(), 0u); }

    TempDir dir;
    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
};

TEST_F(FolderFileExchangeTest, CreatePartFromFileMakesAPartWithTheFilesBytes)
{
    // The sizes are 0, 10 and 1048579 bytes. The last is 1 MiB plus a distinct three-byte ending,
    // so a copy that drops the final piece shows up.
    const struct
    {
        const char* file;
        std::string bytes;
    } files[] = {{"empty", ""}, {"small", "small file"}, {"larger", std::string(1 << 20, 'L') + "end"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        writeFileBytes(dir.file(f.file), f.bytes);
        const std::wstring name = velk_test::widen(f.file);
        ZipPart* part = root->createPartFromFile(dir.wideFile(f.file).c_str(), name.c_str());
        ASSERT_NE(part, nullptr);
        // The returned pointer must be the part linked in the folder, not a separate object.
        EXPECT_EQ(part, root->getPart(name.c_str()));
        EXPECT_EQ(contentOf(*part), f.bytes);
        EXPECT_EQ(ZipPartTestAccess::replaceIndex(*part), kNoReplaceIndex);
    }
    EXPECT_EQ(root->parts(), 3u);
}

TEST_F(FolderFileExchangeTest, CreatePartFromFileOverAnExistingPartReplacesItsContent)
{
    ZipPart* existing = root->createPart(L"Notes.txt");
    // These 26 bytes are longer than the 3-byte file. If the part were overwritten without being
    // cut, it would read "new content that is longer".
    ASSERT_TRUE(writeBytes(*existing, "old content that is longer"));
    // The index belongs to the existing part and must outlive the change of content, unlike a
    // newly made part, which starts with kNoReplaceIndex.
    ZipPartTestAccess::setReplaceIndex(*existing, 3);
    writeFileBytes(dir.file("new"), "new");
    EXPECT_EQ(root->createPartFromFile(dir.wideFile("new").c_str(), L"NOTES.TXT"), existing);
    EXPECT_EQ(contentOf(*existing), "new");
    EXPECT_STREQ(existing->getName(), L"Notes.txt");
    EXPECT_EQ(ZipPartTestAccess::replaceIndex(*existing), 3);
    EXPECT_EQ(root->parts(), 1u);
}

TEST_F(FolderFileExchangeTest, AMissingFileGivesNullAndLeavesTheEmptiedPart)
{
    // The part is created or emptied before the file is opened, so a failed open does not undo
    // that step. "had content" drops from 7 bytes to 0, and "brand new" stays behind as an empty
    // part although the call gave null.
    ZipPart* existing = root->createPart(L"had content");
    ASSERT_TRUE(writeBytes(*existing, "content"));
    for (const wchar_t* name : {L"had content", L"brand new"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
        EXPECT_EQ(root->createPartFromFile(dir.wideFile("missing").c_str(), name), nullptr);
        ZipPart* part = root->getPart(name);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->size(), 0u);
    }
    EXPECT_EQ(root->getPart(L"had content"), existing);
}

TEST_F(FolderFileExchangeTest, ExtractPartToFileWritesTheWholePart)
{
    ZipPart* part = root->createPart(L"out");
    // The length 8 is given because the text starts with a zero byte, at which a plain C string
    // would end. It counts the zero, six letters and 0xFF, so the part holds 100008 bytes in all.
    const std::string bytes = std::string("\0binary\xff", 8) + std::string(100000, 'x');
    ASSERT_TRUE(writeBytes(*part, bytes));
    // A position inside the content shows that extraction starts at byte 0 whatever the position,
    // and leaves it at 10 afterwards.
    part->seek(10, Sarn::IBinaryStreamBase::eSeekBegin);
    EXPECT_TRUE(root->extractPartToFile(dir.wideFile("out.bin").c_str(), L"OUT"));
    EXPECT_EQ(readFileBytes(dir.file("out.bin")), bytes);
    EXPECT_EQ(part->getCurPos(), 10u);

    root->createPart(L"empty");
    EXPECT_TRUE(root->extractPartToFile(dir.wideFile("empty.bin").c_str(), L"empty"));
    EXPECT_EQ(readFileBytes(dir.file("empty.bin")), "");
}

TEST_F(FolderFileExchangeTest, ExtractingAMissingPartGivesFalseAndWritesNoFile)
{
    EXPECT_FALSE(root->extractPartToFile(dir.wideFile("never").c_str(), L"missing"));
    // The part is looked up before the target is created, so a wrong name leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("never")));
}

TEST_F(FolderFileExchangeTest, AFailedWriteGivesFalse)
{
    ZipPart* part = root->createPart(L"p");
    ASSERT_TRUE(writeBytes(*part, "payload"));
    // The parent directories don't exist, so the file cannot be created. The folder's call turns
    // this into false, whereas writeToFile on the part itself throws CZipException.
    EXPECT_FALSE(root->extractPartToFile(dir.wideFile("no/such/dir").c_str(), L"p"));

    velk_test::FaultInjectingEnv env;
    env.failWrite(0);
    // The same extraction runs with the injected environment in place of the real one, so the
    // failure comes from the write and not from a bad path.
    EXPECT_FALSE(ZipFolderTestAccess::extractPartToFile(env, *root, dir.wideFile("injected").c_str(), L"p"));
    EXPECT_EQ(contentOf(*part), "payload");
}

TEST_F(FolderFileExchangeTest, ThePathComesFirstAndThePartNameSecond)
{
    writeFileBytes(dir.file("source.txt"), "from disk");
    const std::wstring path = dir.wideFile("source.txt");

    // Swapped: the part's name is taken for a path that does not exist, and
    // the part made is named like the path.
    EXPECT_EQ(root->createPartFromFile(L"doc", path.c_str()), nullptr);
    EXPECT_EQ(root->getPart(L"doc"), nullptr);
    ASSERT_NE(root->getPart(path.c_str()), nullptr);
    EXPECT_EQ(root->getPart(path.c_str())->size(), 0u);

    // The part named like the path is still in the folder from the swapped call. It doesn't get in
    // the way, since this call looks for "doc".
    ZipPart* doc = root->createPartFromFile(path.c_str(), L"doc");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(contentOf(*doc), "from disk");

    // Swapped: no part is named like the target path, so nothing is written.
    const std::wstring target = dir.wideFile("copy.txt");
    EXPECT_FALSE(root->extractPartToFile(L"doc", target.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.txt")));
    EXPECT_TRUE(root->extractPartToFile(target.c_str(), L"doc"));
    EXPECT_EQ(readFileBytes(dir.file("copy.txt")), "from disk");
}

} // namespace
