// A part's content and its one stream position: raw bytes, seeking, the end
// of the stream, growth of the content, and the part's life in its folder.
#include "tests/fixtures/AllocationProbe.h"
#include "tests/parts/PartsTestSupport.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velk_test;

// Gives each test a root folder of its own holding one empty part, `data.bin`. The root is
// declared first because the part's initializer calls it. The part is a plain pointer: the folder
// owns it, and a test that deletes it must not use the pointer again.
class PartStreamTest : public ::testing::Test
{
protected:
    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    ZipPart* part = root->createPart(L"data.bin");
};

TEST_F(PartStreamTest, NewPartIsEmptyAtItsEnd)
{
    EXPECT_EQ(part->size(), 0u);
    EXPECT_EQ(part->getCurPos(), 0u);
    EXPECT_TRUE(part->eof());
    EXPECT_EQ(ZipPartTestAccess::replaceIndex(*part), kNoReplaceIndex);
    EXPECT_EQ(ZipPartTestAccess::memFile(*part).GetGrowBy(), 1024u);
}

TEST_F(PartStreamTest, CreateMakesAPartThatNoFolderLists)
{
    // The pointer returned here owns the part, since no folder does. That is why the root still
    // counts only the fixture's own part at the end.
    std::unique_ptr<ZipPart> loose = ZipPartTestAccess::makePart(L"loose", 7);
    EXPECT_STREQ(loose->getName(), L"loose");
    EXPECT_EQ(loose->getParent(), nullptr);
    EXPECT_EQ(ZipPartTestAccess::replaceIndex(*loose), 7);
    EXPECT_EQ(loose->size(), 0u);
    EXPECT_EQ(root->parts(), 1u);
}

// The part holds its memory file in place: making one takes two
// allocations, the node and its name, and its content grows in the memory
// file it was made with.
TEST_F(PartStreamTest, APartIsOneAllocationBesideItsNameAndKeepsItsMemFile)
{
    // Resetting the meter here leaves the fixture's allocations out of the count. The count is
    // read before the 5000-byte string below is built, because that string allocates too.
    velk_test::probe::resetMeter();
    std::unique_ptr<ZipPart> loose = ZipPartTestAccess::makePart(L"loose", 7);
    EXPECT_EQ(velk_test::probe::allocationCount(), 2u);
    const CZipMemFile* file = &ZipPartTestAccess::memFile(*loose);
    // 5000 bytes force the memory file to allocate a buffer for its content. The unchanged address
    // afterwards shows that the growth happened inside the same object and not by swapping in a
    // new one.
    const std::string bytes(5000, 'b');
    ASSERT_EQ(loose->writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(&ZipPartTestAccess::memFile(*loose), file);
    EXPECT_EQ(contentOf(*loose), bytes);
}

TEST_F(PartStreamTest, ByteArraysGoInAsTheyAreAndComeBackAfterARewind)
{
    EXPECT_EQ(part->writeByteArray("hello", 5), 5u);
    EXPECT_EQ(part->getCurPos(), 5u);
    EXPECT_TRUE(part->eof());
    EXPECT_EQ(contentOf(*part), "hello");

    // The write left the position at the end, so this read finds nothing. It also overwrites
    // `length` with 0, so the variable has to be set again before the read that follows the
    // rewind.
    char buffer[8] = {};
    unsigned int length = 5;
    EXPECT_EQ(part->readByteArray(buffer, length), 0u);
    EXPECT_EQ(length, 0u);

    EXPECT_EQ(part->seek(0, IBinaryStreamBase::eSeekBegin), 0u);
    length = 5;
    EXPECT_EQ(part->readByteArray(buffer, length), 5u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_TRUE(part->eof());
}

TEST_F(PartStreamTest, ReadByteArrayLowersTheLengthToWhatRemains)
{
    ASSERT_TRUE(writeBytes(*part, "abcdefg"));
    // Position 4 of 7 bytes leaves three to read. Of the ten asked for, `efg` arrives, `length`
    // drops to 3, and the last seven dots show that the buffer past the data is not touched.
    part->seek(4, IBinaryStreamBase::eSeekBegin);

    std::string buffer(10, '.');
    unsigned int length = 10;
    EXPECT_EQ(part->readByteArray(buffer.data(), length), 3u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(buffer, "efg.......");
    EXPECT_EQ(part->getCurPos(), 7u);

    length = 10;
    EXPECT_EQ(part->readByteArray(buffer.data(), length), 0u);
    EXPECT_EQ(length, 0u);
}

TEST_F(PartStreamTest, SeekModesMapToOriginsAndUnknownModesCountFromTheStart)
{
    ASSERT_TRUE(writeBytes(*part, "01234"));
    struct Step
    {
        std::int64_t offset;
        int mode;
        std::uint64_t expected;
    };
    // The steps run in order on one part, each starting where the last one stopped. With 5 bytes
    // of content: 2 from the start, 5 - 1 = 4 from the end, 4 + 1 = 5 from the current position.
    // The second `eSeekCurrent` step moves from 0 to 3, so that the mode 7 step after it can tell
    // the start from the current position.
    const Step steps[] = {
        {2, IBinaryStreamBase::eSeekBegin, 2},
        {-1, IBinaryStreamBase::eSeekEnd, 4},
        {1, IBinaryStreamBase::eSeekCurrent, 5},
        {0, 7, 0},
        {3, IBinaryStreamBase::eSeekCurrent, 3},
        {1, 7, 1}, // from the start, not from position 3
        {1, -1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "offset " << step.offset << " mode " << step.mode);
        EXPECT_EQ(part->seek(step.offset, static_cast<IBinaryStreamBase::ESeekMode>(step.mode)), step.expected);
        EXPECT_EQ(part->getCurPos(), step.expected);
    }
}

TEST_F(PartStreamTest, SeekBeforeTheFirstByteRaisesAndKeepsThePosition)
{
    ASSERT_TRUE(writeBytes(*part, "01234"));
    part->seek(2, IBinaryStreamBase::eSeekBegin);
    // From position 2 in 5 bytes, the first three targets each land exactly one byte before the
    // start: -1, 2 - 3 and 5 - 6. `INT64_MIN` covers the extreme, a value whose negation does not
    // fit in 64 signed bits.
    const std::pair<std::int64_t, IBinaryStreamBase::ESeekMode> targets[] = {
        {-1, IBinaryStreamBase::eSeekBegin},
        {-3, IBinaryStreamBase::eSeekCurrent},
        {-6, IBinaryStreamBase::eSeekEnd},
        {INT64_MIN, IBinaryStreamBase::eSeekEnd},
    };
    for (const auto& [offset, mode] : targets) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset << " mode " << mode);
        EXPECT_THROW(part->seek(offset, mode), CZipException);
        EXPECT_EQ(part->getCurPos(), 2u);
    }
    EXPECT_EQ(contentOf(*part), "01234");
}

TEST_F(PartStreamTest, SeekPastTheEndThenWriteFillsTheGapWithZeros)
{
    ASSERT_TRUE(writeBytes(*part, "01234"));
    // Seeking alone moves the position to 5 + 3 = 8 but leaves the size at 5. Only the write makes
    // the content longer: five old bytes, three zeros for offsets 5 to 7, then the new byte at 8,
    // nine in total.
    EXPECT_EQ(part->seek(3, IBinaryStreamBase::eSeekEnd), 8u);
    EXPECT_EQ(part->size(), 5u);
    EXPECT_TRUE(part->eof());
    ASSERT_TRUE(writeBytes(*part, "x"));
    // The length is given explicitly because a string built from the bare literal would stop at
    // its first zero byte.
    EXPECT_EQ(contentOf(*part), std::string("01234\0\0\0x", 9));
}

TEST_F(PartStreamTest, WritingInsideTheContentOverwritesAndGrowsOnlyByTheOverhang)
{
    ASSERT_TRUE(writeBytes(*part, "abcdef"));
    part->seek(1, IBinaryStreamBase::eSeekBegin);
    ASSERT_TRUE(writeBytes(*part, "XY"));
    EXPECT_EQ(contentOf(*part), "aXYdef");
    EXPECT_EQ(part->getCurPos(), 3u);

    // Two bytes remain after position 4, so `12` replaces `ef` and only `3` is added, taking the
    // size from 6 to 7.
    part->seek(4, IBinaryStreamBase::eSeekBegin);
    ASSERT_TRUE(writeBytes(*part, "123"));
    EXPECT_EQ(contentOf(*part), "aXYd123");
    EXPECT_EQ(part->size(), 7u);
}

TEST_F(PartStreamTest, EmptyWriteAndFlushChangeNothing)
{
    ASSERT_TRUE(writeBytes(*part, "abc"));
    // The position is put inside the content so that a stray write of `zzz` would show up as
    // changed bytes, not just as a longer part.
    part->seek(1, IBinaryStreamBase::eSeekBegin);
    EXPECT_EQ(part->writeByteArray("zzz", 0), 0u);
    part->flush();
    EXPECT_EQ(part->size(), 3u);
    EXPECT_EQ(part->getCurPos(), 1u);
    EXPECT_EQ(contentOf(*part), "abc");
}

TEST_F(PartStreamTest, GrowthStepDoublesOnEveryWriteThatOutgrowsTheBuffer)
{
    // This reference can be held through the whole test because growth happens within the part's
    // one memory file.
    const CZipMemFile& memFile = ZipPartTestAccess::memFile(*part);
    // The first write allocates without touching the step.
    ASSERT_TRUE(writeBytes(*part, std::string(10, 'a')));
    EXPECT_EQ(memFile.GetGrowBy(), 1024u);
    // The size of the first allocation is not fixed by the test, only that it holds the 10 bytes.
    // The later writes are measured from the size found here.
    const std::uint64_t firstBuffer = memFile.GetBufferSize();
    ASSERT_GE(firstBuffer, 10u);

    // Filling the buffer exactly needs no more room.
    ASSERT_TRUE(writeBytes(*part, std::string(firstBuffer - 10, 'b')));
    EXPECT_EQ(memFile.GetGrowBy(), 1024u);
    EXPECT_EQ(memFile.GetBufferSize(), firstBuffer);

    // Each write past the allocated buffer doubles the step before growing.
    std::uint64_t expectedStep = 1024;
    for (int round = 0; round < 4; ++round) {
        // The size is read again each round because the previous round enlarged the buffer. An
        // offset equal to it is the first one outside, so a single byte written there is enough to
        // force growth. The step goes 2048, 4096, 8192, 16384, and the buffer has to grow by at
        // least the new step, not by exactly that much.
        const std::uint64_t buffer = memFile.GetBufferSize();
        part->seek(static_cast<std::int64_t>(buffer), IBinaryStreamBase::eSeekBegin);
        ASSERT_TRUE(writeBytes(*part, "c"));
        expectedStep *= 2;
        EXPECT_EQ(memFile.GetGrowBy(), expectedStep);
        EXPECT_GE(memFile.GetBufferSize(), buffer + expectedStep);
    }

    // An overwrite inside the buffer leaves the step as it is.
    part->seek(0, IBinaryStreamBase::eSeekBegin);
    ASSERT_TRUE(writeBytes(*part, "d"));
    EXPECT_EQ(memFile.GetGrowBy(), expectedStep);
}

TEST_F(PartStreamTest, AWriteTheMemFileRefusesGivesZero)
{
    // A sub-stream's content is foreign bytes, which cannot grow.
    ASSERT_TRUE(writeBytes(*part, "abc"));
    // `makeSubStream` hands out a read interface, so the cast is needed to reach the write
    // methods.
    auto* window = dynamic_cast<ZipPart*>(part->makeSubStream(0, 3));
    ASSERT_NE(window, nullptr);
    // At the end of the window even one byte needs more room than the three it has, so this
    // position is what makes the write a request to grow. The raw write reports the refusal as 0
    // bytes, the typed one as false.
    window->seek(0, IBinaryStreamBase::eSeekEnd);
    EXPECT_EQ(window->writeByteArray("x", 1), 0u);
    EXPECT_FALSE(window->write(7u));
    EXPECT_EQ(window->size(), 3u);
    EXPECT_EQ(contentOf(*part), "abc");
    // The window is not in any folder, so whoever made it has to release it.
    window->deleteSubStream();
}

TEST_F(PartStreamTest, ReadAndWriteInterfacesShareOnePosition)
{
    Sarn::IBinaryReadStream* reader = part;
    Sarn::IBinaryWriteStream* writer = part;
    // Equal addresses mean that both interfaces lead to a single shared stream base, not to one
    // copy each. Size and position are therefore the same whichever interface is used.
    EXPECT_EQ(static_cast<IBinaryStreamBase*>(reader), static_cast<IBinaryStreamBase*>(writer));

    ASSERT_EQ(writer->writeByteArray("abcdef", 6), 6u);
    EXPECT_EQ(reader->getCurPos(), 6u);
    EXPECT_TRUE(reader->eof());

    // Reading two bytes from offset 2 takes `cd` and stops at 4, so the writer's `Z` replaces `e`
    // without any seek of its own.
    reader->seek(2, IBinaryStreamBase::eSeekBegin);
    char two[2] = {};
    unsigned int length = 2;
    ASSERT_EQ(reader->readByteArray(two, length), 2u);
    EXPECT_EQ(writer->getCurPos(), 4u);
    // The write lands where the read stopped.
    ASSERT_EQ(writer->writeByteArray("Z", 1), 1u);
    EXPECT_EQ(contentOf(*part), "abcdZf");
    EXPECT_EQ(reader->size(), writer->size());
}

TEST_F(PartStreamTest, DestroyingALinkedPartDirectlyDropsItFromItsFolder)
{
    ZipPart* second = root->createPart(L"second");
    ZipPart* third = root->createPart(L"third");
    ASSERT_EQ(root->parts(), 3u);

    // Destroying the part also unlinks it from the folder, which closes the gap: `third` moves
    // from index 2 to index 1. Without the unlinking the folder would keep a pointer to freed
    // memory.
    delete second;
    ASSERT_EQ(root->parts(), 2u);
    EXPECT_EQ(root->part(0), part);
    EXPECT_EQ(root->part(1), third);
    EXPECT_EQ(root->getPart(L"second"), nullptr);

    // Through the stream interface's virtual destructor as well.
    delete static_cast<Sarn::IBinaryReadStream*>(part);
    // From here on the fixture's `part` pointer dangles. Only `third` is left, now at index 0, for
    // the root to free at teardown.
    ASSERT_EQ(root->parts(), 1u);
    EXPECT_EQ(root->part(0), third);
}

} // namespace
