// Sub-streams: windows onto a part's bytes that read them in place, with a
// position of their own, clamped to the source's content.
#include "tests/parts/PartsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace velk_test;

// Everything a stream gives from its position to its end.
std::string readRest(IBinaryReadStream& stream)
{
    // Sized for the whole stream, which is at least what remains from any position. The result is
    // then cut to the count actually read, so a stream already at its end gives an empty string.
    std::string out(static_cast<std::size_t>(stream.size()), '\0');
    unsigned int length = static_cast<unsigned int>(out.size());
    out.resize(stream.readByteArray(out.data(), length));
    return out;
}

// The source holds ten bytes whose values equal their offsets, so the expected content of a window
// can be read off its range. Its position is left at 7, neither start nor end, so that a window
// operation that moved it would be noticed.
class PartSubStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeBytes(*source, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)));
        source->seek(7, IBinaryStreamBase::eSeekBegin);
    }

    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    ZipPart* source = root->createPart(L"source");
};

TEST_F(PartSubStreamTest, AWindowReadsItsRangeWithoutMovingTheSource)
{
    // Offset 2 and length 3 cover the values 2, 3 and 4. The fourth read fails at the window's end
    // although the source goes on with a 5.
    IBinaryReadStream* window = source->makeSubStream(2, 3);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), 3u);
    EXPECT_EQ(window->getCurPos(), 0u);
    for (unsigned char expected = 2; expected <= 4; ++expected) {
        unsigned char value = 0xFF;
        ASSERT_TRUE(window->read(value));
        EXPECT_EQ(value, expected);
    }
    EXPECT_TRUE(window->eof());
    unsigned char beyond = 0xFF;
    EXPECT_FALSE(window->read(beyond));
    EXPECT_EQ(source->getCurPos(), 7u);

    // Neither does the source's movement reach the window.
    window->seek(1, IBinaryStreamBase::eSeekBegin);
    source->seek(0, IBinaryStreamBase::eSeekBegin);
    EXPECT_EQ(window->getCurPos(), 1u);
    window->deleteSubStream();
}

TEST_F(PartSubStreamTest, AWindowIsANamelessPartOutsideEveryFolder)
{
    auto* window = dynamic_cast<ZipPart*>(source->makeSubStream(1, 2));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), nullptr);
    EXPECT_EQ(window->getParent(), nullptr);
    EXPECT_EQ(ZipPartTestAccess::replaceIndex(*window), 0u);
    EXPECT_EQ(root->parts(), 1u);
    // The bytes are the source's own, not a copy.
    EXPECT_EQ(ZipPartTestAccess::memFile(*window).GetBuffer(), ZipPartTestAccess::memFile(*source).GetBuffer() + 1);
    window->deleteSubStream();
}

TEST_F(PartSubStreamTest, AnInPlaceOverwriteOfTheSourceShowsThrough)
{
    IBinaryReadStream* window = source->makeSubStream(2, 3);
    EXPECT_EQ(readRest(*window), std::string("\x02\x03\x04", 3));

    // Source offset 3 is index 1 of the window. The overwrite stays inside the content, so the
    // buffer the window points into does not have to grow. The first `readRest` left the window at
    // its end, hence the rewind before the second.
    source->seek(3, IBinaryStreamBase::eSeekBegin);
    ASSERT_TRUE(source->write(static_cast<unsigned char>(0xAB)));
    window->seek(0, IBinaryStreamBase::eSeekBegin);
    EXPECT_EQ(readRest(*window), std::string("\x02\xAB\x04", 3));
    window->deleteSubStream();
}

TEST_F(PartSubStreamTest, AWindowOfAWindowReadsTheSameBytesAtTheSumOfTheOffsets)
{
    // The outer window covers source offsets 2 to 7. The inner one starts at 1 within it, which is
    // 2 + 1 = 3 in the source, and covers 3 to 5.
    IBinaryReadStream* outer = source->makeSubStream(2, 6);
    IBinaryReadStream* inner = outer->makeSubStream(1, 3);
    EXPECT_EQ(readRest(*inner), std::string("\x03\x04\x05", 3));
    EXPECT_EQ(outer->getCurPos(), 0u);

    // Source offset 4 is index 2 of the outer window and index 1 of the inner one, so the same `Z`
    // appears at both places.
    source->seek(4, IBinaryStreamBase::eSeekBegin);
    ASSERT_TRUE(source->write('Z'));
    inner->seek(0, IBinaryStreamBase::eSeekBegin);
    EXPECT_EQ(readRest(*inner), std::string("\x03Z\x05", 3));
    EXPECT_EQ(readRest(*outer), std::string("\x02\x03Z\x05\x06\x07", 6));

    // An inner window is clamped to its outer one, not to the source.
    IBinaryReadStream* clamped = outer->makeSubStream(4, 100);
    EXPECT_EQ(readRest(*clamped), std::string("\x06\x07", 2));
    clamped->deleteSubStream();
    inner->deleteSubStream();
    outer->deleteSubStream();
}

TEST_F(PartSubStreamTest, WindowsAreClampedToTheSourcesContent)
{
    // With the largest offset, adding even a length of 1 wraps round to 0, so a range check that
    // relied on offset plus length would accept it.
    constexpr std::uint64_t kHugeOffset = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint32_t kHugeLength = std::numeric_limits<std::uint32_t>::max();
    // The cases go round the end of the ten bytes: a range that runs over it (8 + 5 gives two
    // bytes), a start exactly on it, one past it, and far beyond. Strings that contain a zero byte
    // need their length spelled out.
    const struct
    {
        std::uint64_t offset;
        std::uint32_t length;
        std::string bytes;
    } cases[] = {
        {0, 10, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)},
        {8, 5, "\x08\x09"},
        {0, kHugeLength, std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10)},
        {9, kHugeLength, "\x09"},
        {10, 3, ""},
        {11, 3, ""},
        {kHugeOffset, kHugeLength, ""},
        {4, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " length " << c.length);
        IBinaryReadStream* window = source->makeSubStream(c.offset, c.length);
        // A range with nothing in it gives an empty window, not a null pointer, so it must be
        // released like the others.
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), c.bytes.size());
        EXPECT_EQ(window->eof(), c.bytes.empty());
        EXPECT_EQ(readRest(*window), c.bytes);
        // Seeking past the window and reading gives nothing of the source.
        window->seek(2, IBinaryStreamBase::eSeekEnd);
        char stray = 0;
        unsigned int length = 1;
        EXPECT_EQ(window->readByteArray(&stray, length), 0u);
        window->deleteSubStream();
    }
}

TEST_F(PartSubStreamTest, AWindowOntoAnEmptyPartIsEmpty)
{
    ZipPart* empty = root->createPart(L"empty");
    IBinaryReadStream* window = empty->makeSubStream(0, 16);
    EXPECT_EQ(window->size(), 0u);
    EXPECT_TRUE(window->eof());
    window->deleteSubStream();
}

TEST_F(PartSubStreamTest, TypedValuesReadThroughAWindow)
{
    // The window holds the bytes 1 to 5. Two little-endian shorts take the first four, and the
    // single byte left is too few for the four-byte read below. That read returns false but still
    // stores the 5 in the lowest byte of `tooWide`, whose other bytes keep their initial zeros.
    IBinaryReadStream* window = source->makeSubStream(1, 5);
    unsigned short pair[2] = {};
    ASSERT_TRUE(window->read(pair, 2));
    EXPECT_EQ(pair[0], 0x0201);
    EXPECT_EQ(pair[1], 0x0403);
    unsigned int tooWide = 0;
    EXPECT_FALSE(window->read(tooWide));
    EXPECT_EQ(tooWide, 0x05u);
    window->deleteSubStream();
}

TEST_F(PartSubStreamTest, DeletingAWindowLeavesTheSourceAsItWas)
{
    IBinaryReadStream* window = source->makeSubStream(3, 4);
    EXPECT_EQ(readRest(*window).size(), 4u);
    // The window only borrows the source's bytes, so destroying it must not free them.
    window->deleteSubStream();
    EXPECT_EQ(source->size(), 10u);
    EXPECT_EQ(source->getCurPos(), 7u);
    EXPECT_EQ(contentOf(*source), std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09", 10));
    EXPECT_EQ(root->parts(), 1u);
}

TEST_F(PartSubStreamTest, DeleteSubStreamOnAPartOfAFolderDestroysThatPart)
{
    ZipPart* other = root->createPart(L"other");
    IBinaryReadStream* stream = other;
    // The call destroys the object it is made on, whether or not that is a window. On a listed
    // part it acts like a direct delete: the folder drops the part, and `other` and `stream` both
    // dangle afterwards.
    stream->deleteSubStream();
    ASSERT_EQ(root->parts(), 1u);
    EXPECT_EQ(root->part(0), source);
    EXPECT_EQ(root->getPart(L"other"), nullptr);
}

} // namespace
