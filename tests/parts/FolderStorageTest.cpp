// A folder seen through the generic storage interface: sub-storages are its
// child folders, streams its child parts.
#include "tests/parts/PartsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace velk_test;

// Drives a folder through IStorageBase alone and checks the outcome on the ZipFolder behind it.
// Opening a stream yields the part itself under a stream interface, so readers and writers of one
// name share a single content and a single position. The open calls take a name, a flag that these
// tests find to have no effect, a create flag, and a last flag that rewinds for reading or
// truncates for writing. Names match in any case, and streams and sub-storages of one name don't
// disturb each other.
class FolderStorageTest : public ::testing::Test
{
protected:
    // A part holding "content" with its position at 4.
    ZipPart* partWithContent(const wchar_t* name)
    {
        ZipPart* part = root->createPart(name);
        EXPECT_TRUE(writeBytes(*part, "content"));
        // Position 4 of 7 lies strictly inside the content, so keeping, rewinding and truncating
        // each give a different pair of content and position.
        part->seek(4, IBinaryStreamBase::eSeekBegin);
        return part;
    }

    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    // Points at the same object as root and owns nothing. It must stay declared after root,
    // because members are initialised in order of declaration.
    IStorageBase* storage = root.get();
};

TEST_F(FolderStorageTest, MissingStreamsOpenOnlyWithTheCreateFlag)
{
    // Without the create flag a missing name gives null whatever the first flag says, and the
    // failed opens must not leave a part or folder behind.
    for (const bool first : {false, true}) {
        SCOPED_TRACE(first);
        EXPECT_EQ(storage->openReadStream(L"r", first, false, true), nullptr);
        EXPECT_EQ(storage->openWriteStream(L"w", first, false, true), nullptr);
        EXPECT_EQ(storage->openSubStorage(L"s", false), nullptr);
        EXPECT_EQ(root->parts(), 0u);
        EXPECT_EQ(root->folders(), 0u);
    }

    IReadStreamBase* read = storage->openReadStream(L"r", false, true, false);
    ASSERT_NE(read, nullptr);
    // The cast converts the part to the same base type before the addresses are compared, which
    // shows that no wrapper object stands between stream and part.
    EXPECT_EQ(read, static_cast<IReadStreamBase*>(root->getPart(L"r")));
    EXPECT_TRUE(read->eof());
    char byte = 0;
    unsigned int length = 1;
    // A part just created has nothing to read, so one requested byte yields a count of 0.
    EXPECT_EQ(read->readByteArray(&byte, length), 0u);

    IWriteStreamBase* write = storage->openWriteStream(L"w", true, true, false);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write, static_cast<IWriteStreamBase*>(root->getPart(L"w")));
    EXPECT_EQ(root->parts(), 2u);

    IStorageBase* sub = storage->openSubStorage(L"s", true);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub, static_cast<IStorageBase*>(root->getFolder(L"s")));
}

TEST_F(FolderStorageTest, OpenFlagsOnAnExistingPart)
{
    const struct
    {
        const char* what;
        bool write;
        bool flag; // rewind for reading, truncate for writing
        std::string content;
        std::uint64_t position;
    } cases[] = {
        {"read", false, false, "content", 4},
        {"read and rewind", false, true, "content", 0},
        {"write", true, false, "content", 4},
        {"write and truncate", true, true, "", 0},
    };
    for (const auto& c : cases) {
        for (const bool first : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", first flag " << first);
            // Each combination starts from a fresh part, which is deleted at the end of the round.
            // Otherwise a truncating case would decide what the next one sees.
            ZipPart* part = partWithContent(L"part");
            // Both values are tried on the same existing part. With create set, opening must still
            // keep the content when no truncation is asked for, unlike createPart, which empties
            // an existing part.
            for (const bool create : {false, true}) {
                if (c.write)
                    EXPECT_EQ(storage->openWriteStream(L"PART", first, create, c.flag), part);
                else
                    EXPECT_EQ(storage->openReadStream(L"PART", first, create, c.flag), part);
            }
            EXPECT_EQ(contentOf(*part), c.content);
            // This is checked after contentOf, so the helper must leave the position as it found
            // it.
            EXPECT_EQ(part->getCurPos(), c.position);
            EXPECT_EQ(root->parts(), 1u);
            ASSERT_TRUE(root->deletePart(L"part"));
        }
    }
}

TEST_F(FolderStorageTest, RewindReadsAPartAgainFromItsStart)
{
    partWithContent(L"p");
    IReadStreamBase* stream = storage->openReadStream(L"p", false, false, false);
    char buffer[16] = {};
    unsigned int length = sizeof buffer;
    // Reading goes on from position 4, so of the 16 bytes asked for only the 3 in "ent" are left.
    EXPECT_EQ(stream->readByteArray(buffer, length), 3u);
    EXPECT_TRUE(stream->eof());

    stream = storage->openReadStream(L"p", false, false, true);
    length = sizeof buffer;
    // The last flag moved the position from 7 back to 0, so the full 7 bytes come out again.
    EXPECT_EQ(stream->readByteArray(buffer, length), 7u);
    EXPECT_EQ(std::string(buffer, 7), "content");
}

TEST_F(FolderStorageTest, ReadAndWriteStreamsOfOnePartShareItsPosition)
{
    IWriteStreamBase* writer = storage->openWriteStream(L"values", false, true, true);
    IReadStreamBase* reader = storage->openReadStream(L"values", false, false, false);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(writer->write(258u));
    ASSERT_TRUE(writer->write(-2.5));
    // The writes put 4 and 8 bytes into the part and left the shared position at 12. The reader
    // was opened before them and still sees the end.
    EXPECT_TRUE(reader->eof());

    // Rewinding through the reader moves the writer too, since both are the same part.
    reader = storage->openReadStream(L"values", false, false, true);
    unsigned int first = 0;
    ASSERT_TRUE(reader->read(first));
    EXPECT_EQ(first, 258u);
    // The write lands where the read stopped.
    ASSERT_TRUE(writer->write(static_cast<short>(-2)));
    // The 4-byte read left the position at 4, so the short overwrites bytes 4 and 5, the first two
    // of the double. Its value -2 is stored low byte first, as FE FF, and the position becomes 6.
    EXPECT_EQ(contentOf(*root->getPart(L"values")).substr(4, 2), std::string("\xFE\xFF", 2));
    double second = 0;
    ASSERT_FALSE(reader->read(second)); // only the last 6 bytes of the double remain
    // The failed read still uses up the bytes that were left, so the position ends at 12 and not
    // at 6.
    EXPECT_TRUE(reader->eof());
}

TEST_F(FolderStorageTest, AFolderAndAPartOfOneNameSeenFromBothSides)
{
    IStorageBase* sub = storage->openSubStorage(L"twin", true);
    IWriteStreamBase* stream = storage->openWriteStream(L"TWIN", false, true, false);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(storage->subStoragesCount(), 1u);
    EXPECT_EQ(storage->streamsCount(), 1u);
    EXPECT_STREQ(storage->subStorageName(0), L"twin");
    EXPECT_STREQ(storage->streamName(0), L"TWIN");
    // The create flag doesn't make a second folder when the name exists in another case.
    EXPECT_EQ(storage->openSubStorage(L"Twin", true), sub);
    EXPECT_EQ(storage->openReadStream(L"Twin", false, true, false), root->getPart(L"twin"));

    EXPECT_TRUE(storage->destroyStream(L"twin"));
    EXPECT_EQ(storage->openSubStorage(L"twin", false), sub);
    EXPECT_EQ(storage->streamsCount(), 0u);

    storage->openWriteStream(L"twin", false, true, false);
    // The part was made again just before, so this shows the opposite direction: destroying the
    // folder leaves the stream of that name in place.
    EXPECT_TRUE(storage->destroyStorage(L"twin"));
    EXPECT_EQ(storage->subStoragesCount(), 0u);
    EXPECT_NE(storage->openReadStream(L"twin", false, false, false), nullptr);
}

TEST_F(FolderStorageTest, OpenSubStorageWithAnotherCaseGivesTheExistingFolder)
{
    ZipFolder* folder = root->createFolder(L"Folder");
    EXPECT_EQ(storage->openSubStorage(L"FOLDER", true), folder);
    EXPECT_EQ(storage->openSubStorage(L"folder", false), folder);
    EXPECT_EQ(root->folders(), 1u);
    EXPECT_STREQ(folder->name(), L"Folder");
}

TEST_F(FolderStorageTest, DestroyingGivesTrueOnceForEachNode)
{
    ZipFolder* folder = root->createFolder(L"tree");
    // Gives the folder a child and a grandchild, so that destroying "tree" has to take a whole
    // subtree with it in one call.
    folder->createFolder(L"inner")->createPart(L"leaf");
    root->createPart(L"stream");
    EXPECT_FALSE(storage->destroyStream(L"missing"));
    EXPECT_FALSE(storage->destroyStorage(L"missing"));
    EXPECT_TRUE(storage->destroyStream(L"STREAM"));
    EXPECT_FALSE(storage->destroyStream(L"stream"));
    EXPECT_TRUE(storage->destroyStorage(L"Tree"));
    EXPECT_FALSE(storage->destroyStorage(L"tree"));
    EXPECT_EQ(storage->streamsCount(), 0u);
    EXPECT_EQ(storage->subStoragesCount(), 0u);
}

TEST_F(FolderStorageTest, NamesByIndexStopAtTheCount)
{
    const std::uint64_t beyond32Bits = std::uint64_t{1} << 32;
    // In an empty folder even index 0 is past the end and gives null, as does the largest 64-bit
    // value.
    const std::uint64_t indexes[] = {0, 1, beyond32Bits, beyond32Bits + 1, UINT64_MAX};
    for (const std::uint64_t index : indexes) {
        EXPECT_EQ(storage->streamName(index), nullptr) << index;
        EXPECT_EQ(storage->subStorageName(index), nullptr) << index;
    }

    root->createPart(L"p0");
    root->createPart(L"p1");
    root->createFolder(L"f0");
    ASSERT_EQ(storage->streamsCount(), 2u);
    ASSERT_EQ(storage->subStoragesCount(), 1u);
    EXPECT_STREQ(storage->streamName(0), L"p0");
    EXPECT_STREQ(storage->streamName(1), L"p1");
    EXPECT_EQ(storage->streamName(2), nullptr);
    EXPECT_STREQ(storage->subStorageName(0), L"f0");
    EXPECT_EQ(storage->subStorageName(1), nullptr);
    // Indexes that fold onto a small one when cut to 32 bits find nothing.
    EXPECT_EQ(storage->streamName(beyond32Bits), nullptr);
    // Cut to 32 bits this index would be 1 and would wrongly find "p1".
    EXPECT_EQ(storage->streamName(beyond32Bits + 1), nullptr);
    EXPECT_EQ(storage->subStorageName(beyond32Bits), nullptr);
}

TEST_F(FolderStorageTest, RenamesAndCommitChangeNothing)
{
    root->createPart(L"stream");
    root->createFolder(L"storage");
    // Renaming is refused with false even though the source exists and the new name is free. The
    // checks after commit confirm that the old names stay and "renamed" finds nothing.
    EXPECT_FALSE(storage->renameStream(L"stream", L"renamed"));
    EXPECT_FALSE(storage->renameStorage(L"storage", L"renamed"));
    storage->commit();
    EXPECT_STREQ(storage->streamName(0), L"stream");
    EXPECT_STREQ(storage->subStorageName(0), L"storage");
    EXPECT_EQ(storage->openReadStream(L"renamed", false, false, false), nullptr);
    EXPECT_EQ(storage->openSubStorage(L"renamed", false), nullptr);
}

TEST_F(FolderStorageTest, NameIsTheFoldersOwn)
{
    EXPECT_STREQ(storage->name(), L"");
    IStorageBase* sub = storage->openSubStorage(L"Child", true);
    EXPECT_STREQ(sub->name(), L"Child");
    // Compares pointers, not text: both calls must give the folder's own stored name, not a copy.
    EXPECT_EQ(sub->name(), root->getFolder(L"child")->getName());
}

TEST_F(FolderStorageTest, DestroyingAStreamThroughItsInterfaceUnlinksThePart)
{
    root->createPart(L"keep");
    IReadStreamBase* stream = storage->openReadStream(L"gone", false, true, false);
    // Deleting through the interface has to run the part's own destructor, which takes it out of
    // the folder. If it stayed linked, the folder would keep a pointer to a destroyed part.
    delete stream;
    EXPECT_EQ(storage->streamsCount(), 1u);
    EXPECT_STREQ(storage->streamName(0), L"keep");
}

} // namespace
