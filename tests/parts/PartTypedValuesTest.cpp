// Typed values in a part: little-endian memory images with nothing added,
// singly and as arrays, and the rules for reads that find too few bytes.
#include "tests/parts/PartsTestSupport.h"

#include "src/parts/ByteOrder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>

namespace {

using namespace velk_test;

std::string bytes(std::initializer_list<unsigned char> list)
{
    // Built from a range and not from a C string, so zero bytes in the list are kept.
    return std::string(list.begin(), list.end());
}

// Pairs a value with its expected bytes, written out by hand so that the tests do not derive them
// with the code they check. `type` only labels failures.
template <typename T>
struct Sample
{
    const char* type;
    T value;
    std::string image; // the value's bytes in the content
};

// One sample per type, in the order of the stream interfaces.
const auto kSamples = std::make_tuple(
    Sample<double>{"double", -1.5, bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xBF})},
    Sample<float>{"float", 0.15625f, bytes({0x00, 0x00, 0x20, 0x3E})},
    Sample<std::uint64_t>{"uint64", 0x0102030405060708u, bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
    Sample<unsigned int>{"uint32", 258u, bytes({0x02, 0x01, 0x00, 0x00})},
    Sample<unsigned short>{"uint16", 0xBEEF, bytes({0xEF, 0xBE})},
    Sample<unsigned char>{"uint8", 0xA5, bytes({0xA5})},
    Sample<std::int64_t>{"int64", -2, bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    Sample<int>{"int32", -123456789, bytes({0xEB, 0x32, 0xA4, 0xF8})},
    Sample<short>{"int16", -2, bytes({0xFE, 0xFF})},
    Sample<char>{"char", 'q', bytes({0x71})},
    Sample<bool>{"bool", true, bytes({0x01})});

// Calls `check` with each sample in turn.
template <typename Check>
void forEachSample(Check&& check)
{
    // The samples differ in type, so `check` has to be a generic callable. The fold over the comma
    // operator calls it from left to right, which the sequence test needs in order to read values
    // back in the order they were written. A failed `ASSERT` inside `check` leaves only that call,
    // and the remaining samples still run.
    std::apply([&](const auto&... sample) { (check(sample), ...); }, kSamples);
}

class PartTypedValuesTest : public ::testing::Test
{
protected:
    // The current number of parts serves as the name: "0", "1" and so on. The names stay distinct
    // as long as a test does not remove parts.
    ZipPart* freshPart() { return root->createPart(std::to_wstring(root->parts()).c_str()); }

    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
};

TEST_F(PartTypedValuesTest, EveryTypeWritesItsExactImageSinglyAndAsAnArray)
{
    forEachSample([&](const auto& sample) {
        SCOPED_TRACE(sample.type);
        using T = std::remove_cvref_t<decltype(sample.value)>;
        ZipPart* single = freshPart();
        ASSERT_TRUE(single->write(sample.value));
        EXPECT_EQ(contentOf(*single), sample.image);
        // The position equals the bare size of the type, which shows that no length, tag or
        // padding goes in with the value. The array below must likewise take exactly three times
        // that.
        EXPECT_EQ(single->getCurPos(), sizeof(T));

        const T three[3] = {sample.value, sample.value, sample.value};
        ZipPart* array = freshPart();
        ASSERT_TRUE(array->write(three, 3));
        EXPECT_EQ(contentOf(*array), sample.image + sample.image + sample.image);
        EXPECT_EQ(array->getCurPos(), 3 * sizeof(T));
    });
}

TEST_F(PartTypedValuesTest, EveryTypeReadsBackWhatWasWrittenInSequence)
{
    // One pass of the samples takes 43 bytes, and they are written twice: first as single values,
    // then as arrays of one. Both forms must give the same image, so the content is `expected`
    // twice over, 86 bytes.
    ZipPart* part = freshPart();
    std::string expected;
    forEachSample([&](const auto& sample) {
        SCOPED_TRACE(sample.type);
        ASSERT_TRUE(part->write(sample.value));
        expected += sample.image;
    });
    forEachSample([&](const auto& sample) {
        SCOPED_TRACE(sample.type);
        ASSERT_TRUE(part->write(&sample.value, 1));
    });
    ASSERT_EQ(contentOf(*part), expected + expected);

    ASSERT_EQ(part->seek(0, IBinaryStreamBase::eSeekBegin), 0u);
    forEachSample([&](const auto& sample) {
        SCOPED_TRACE(sample.type);
        // Starts out as zero, which none of the samples equals, so a read that reported success
        // without storing anything would be caught.
        std::remove_cvref_t<decltype(sample.value)> value{};
        EXPECT_TRUE(part->read(value));
        EXPECT_EQ(value, sample.value);
    });
    forEachSample([&](const auto& sample) {
        SCOPED_TRACE(sample.type);
        std::remove_cvref_t<decltype(sample.value)> value[1]{};
        EXPECT_TRUE(part->read(value, 1));
        EXPECT_EQ(value[0], sample.value);
    });
    // Being at the end after both passes shows that the reads took exactly as many bytes as the
    // writes put in.
    EXPECT_TRUE(part->eof());
}

TEST_F(PartTypedValuesTest, BooleansAreOneAndZero)
{
    ZipPart* part = freshPart();
    const bool both[2] = {false, true};
    ASSERT_TRUE(part->write(false));
    ASSERT_TRUE(part->write(both, 2));
    // The first zero comes from the single write, the other two bytes from the array.
    EXPECT_EQ(contentOf(*part), bytes({0x00, 0x00, 0x01}));
}

TEST_F(PartTypedValuesTest, BytesOtherThanZeroAndOneReadAsTrue)
{
    ZipPart* part = freshPart();
    ASSERT_TRUE(writeBytes(*part, bytes({0x02, 0x00, 0xFF})));
    part->seek(0, IBinaryStreamBase::eSeekBegin);
    bool single = false;
    EXPECT_TRUE(part->read(single));
    EXPECT_TRUE(single);
    // The initial values are the opposite of what is expected, so both elements must really be
    // written. The bytes left for them are 0x00 and 0xFF.
    bool pair[2] = {true, false};
    EXPECT_TRUE(part->read(pair, 2));
    EXPECT_FALSE(pair[0]);
    EXPECT_TRUE(pair[1]);
    unsigned char image[2];
    // The stored byte is inspected directly because 0xFF copied straight into a `bool` could still
    // test as true without being a valid value of the type.
    std::memcpy(image, pair, 2);
    EXPECT_EQ(image[1], 1); // stored as a proper true
}

TEST_F(PartTypedValuesTest, NotANumberKeepsItsPayloadBits)
{
    const std::uint64_t doubleBits = 0x7FF4000000000123u; // signalling, with a payload
    const std::uint32_t floatBits = 0xFFA00001u;          // negative, signalling, with a payload
    // `bit_cast` sets the exact pattern. Both patterns have the quiet bit clear, and a
    // floating-point conversion on the way could set it, so the part has to move these values as
    // plain bits.
    const double nan = std::bit_cast<double>(doubleBits);
    const float nanf = std::bit_cast<float>(floatBits);

    ZipPart* part = freshPart();
    ASSERT_TRUE(part->write(nan));
    ASSERT_TRUE(part->write(&nan, 1));
    ASSERT_TRUE(part->write(nanf));
    EXPECT_EQ(contentOf(*part), bytes({0x23, 0x01, 0x00, 0x00, 0x00, 0x00, 0xF4, 0x7F, 0x23, 0x01, 0x00, 0x00, 0x00,
                                       0x00, 0xF4, 0x7F, 0x01, 0x00, 0xA0, 0xFF}));

    part->seek(0, IBinaryStreamBase::eSeekBegin);
    double single = 0;
    double array[1] = {0};
    float singleFloat = 0;
    ASSERT_TRUE(part->read(single));
    ASSERT_TRUE(part->read(array, 1));
    ASSERT_TRUE(part->read(singleFloat));
    // The bits are compared because a NaN is not equal to itself, so comparing the values would
    // fail even after a perfect round trip.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(single), doubleBits);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(array[0]), doubleBits);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(singleFloat), floatBits);
}

TEST_F(PartTypedValuesTest, AnArrayGivesTheSameBytesAsSingleWrites)
{
    const unsigned short values[3] = {1, 2, 3};
    ZipPart* array = freshPart();
    ZipPart* singles = freshPart();
    ASSERT_TRUE(array->write(values, 3));
    // Three separate writes must give the same six bytes as the one array call, low byte first in
    // each value, so a reader need not know which form was used.
    for (unsigned short value : values)
        ASSERT_TRUE(singles->write(value));
    EXPECT_EQ(contentOf(*array), bytes({0x01, 0x00, 0x02, 0x00, 0x03, 0x00}));
    EXPECT_EQ(contentOf(*singles), contentOf(*array));
}

TEST_F(PartTypedValuesTest, CountZeroGivesFalseAndTouchesNothing)
{
    ZipPart* part = freshPart();
    ASSERT_TRUE(writeBytes(*part, "abcd"));
    part->seek(1, IBinaryStreamBase::eSeekBegin);
    // Taken before the calls so that even a change of the growth step by an empty write would be
    // seen. A count of zero returns false although nothing went wrong, so callers cannot treat
    // false as a sign of a damaged stream.
    const std::uint64_t growBy = ZipPartTestAccess::memFile(*part).GetGrowBy();
    const int values[1] = {42};
    int target[1] = {7};
    EXPECT_FALSE(part->write(values, 0));
    EXPECT_FALSE(part->read(target, 0));
    EXPECT_EQ(target[0], 7);
    EXPECT_EQ(part->size(), 4u);
    EXPECT_EQ(part->getCurPos(), 1u);
    EXPECT_EQ(ZipPartTestAccess::memFile(*part).GetGrowBy(), growBy);
    EXPECT_EQ(contentOf(*part), "abcd");
}

TEST_F(PartTypedValuesTest, ShortSingleReadFailsButKeepsTheBytesThatCame)
{
    ZipPart* part = freshPart();
    ASSERT_TRUE(writeBytes(*part, bytes({0x11, 0x22, 0x33})));
    part->seek(0, IBinaryStreamBase::eSeekBegin);
    // Only three of the four bytes exist. They replace the first three bytes of the value, the
    // last keeps its 0xAA, and the position moves on to 3. A failed single read therefore both
    // alters its target and consumes what was there.
    unsigned int value = 0xAAAAAAAAu;
    EXPECT_FALSE(part->read(value));
    unsigned char image[4];
    std::memcpy(image, &value, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 4), bytes({0x11, 0x22, 0x33, 0xAA}));
    EXPECT_EQ(part->getCurPos(), 3u);
    EXPECT_TRUE(part->eof());
}

TEST_F(PartTypedValuesTest, ShortArrayReadSucceedsWithWhatCameAndLeavesTheRest)
{
    ZipPart* part = freshPart();
    ASSERT_TRUE(writeBytes(*part, bytes({0x01, 0x02, 0x03, 0x04, 0x05})));
    part->seek(0, IBinaryStreamBase::eSeekBegin);
    // Four shorts ask for 8 bytes and 5 are there: two whole values and the low byte of a third,
    // whose high byte keeps 0xEE. Unlike a single read, an array read returns true as soon as
    // something came, so only the position, here 5, tells how much arrived.
    unsigned short values[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    EXPECT_TRUE(part->read(values, 4));
    unsigned char image[8];
    std::memcpy(image, values, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 8),
              bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(values[0], 0x0201);
    EXPECT_EQ(values[1], 0x0403);
    EXPECT_EQ(part->getCurPos(), 5u);
}

TEST_F(PartTypedValuesTest, ReadsAtTheEndGiveFalse)
{
    ZipPart* part = freshPart();
    ASSERT_TRUE(part->write(std::int64_t{5}));
    // The write left the position at 8, the end. With not one byte to give, the array read fails
    // too, and both targets keep their 9.
    std::int64_t single = 9;
    std::int64_t array[2] = {9, 9};
    EXPECT_FALSE(part->read(single));
    EXPECT_FALSE(part->read(array, 2));
    EXPECT_EQ(single, 9);
    EXPECT_EQ(array[0], 9);
    EXPECT_EQ(part->getCurPos(), 8u);
}

TEST_F(PartTypedValuesTest, ValuesWrittenInsideTheContentOverwriteInPlace)
{
    ZipPart* part = freshPart();
    ASSERT_TRUE(writeBytes(*part, "abcdef"));
    part->seek(4, IBinaryStreamBase::eSeekBegin);
    // Low byte first, the value is stored as 0x31 to 0x34, the characters `1234`. Two of them
    // replace `ef` and two extend the content from 6 bytes to 8.
    ASSERT_TRUE(part->write(static_cast<unsigned int>(0x34333231u)));
    EXPECT_EQ(contentOf(*part), "abcd1234");
    part->seek(0, IBinaryStreamBase::eSeekBegin);
    // 0x5A59 is stored as 0x59, 0x5A, the characters `YZ`, so only the first two bytes change and
    // the position stops at 2.
    ASSERT_TRUE(part->write(static_cast<short>(0x5A59)));
    EXPECT_EQ(contentOf(*part), "YZcd1234");
    EXPECT_EQ(part->getCurPos(), 2u);
}

TEST(ByteOrderTest, ReversesEachElementOnItsOwn)
{
    unsigned char data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The arguments after the data are the element width and the number of elements: three
    // elements of four bytes, each reversed within itself while their order stays.
    Velk::Serialization::ByteOrder::reverseEach(data, 4, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 12), bytes({4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}));
    // One element of eight bytes starts from the result of the previous call, so 4 3 2 1 8 7 6 5
    // becomes 5 6 7 8 1 2 3 4. The last four bytes lie outside it and stay.
    Velk::Serialization::ByteOrder::reverseEach(data, 8, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 12), bytes({5, 6, 7, 8, 1, 2, 3, 4, 12, 11, 10, 9}));
    // A count of zero and a width of one both leave the data alone: the first has no elements, and
    // in the second each element is its own reverse.
    Velk::Serialization::ByteOrder::reverseEach(data, 2, 0);
    Velk::Serialization::ByteOrder::reverseEach(data, 1, 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 12), bytes({5, 6, 7, 8, 1, 2, 3, 4, 12, 11, 10, 9}));
}

} // namespace
