// The writer's handling of a changed entry's kept extra fields: the time
// fields made to carry its new time (or left out where they cannot), and a
// block cut down to the room its record leaves.
#include "engine/core/ZipExtraFields.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/fixtures/ZipFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using velk_test::ZipFixture;

// The low `width` bytes of a value, least significant first: `le(24, 2)` gives 18 00 in hex.
// Higher bytes are dropped silently, and `width` must not exceed 8, or the shift would reach the
// full 64 bits.
std::string le(std::uint64_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

// Seconds from the start of 1601, where NTFS times begin, to the start of 1970.
constexpr std::int64_t kNtfsEpochOffset = 11644473600;

// An NTFS extra field: four reserved bytes, then attribute 1 with its size of 24 and three 8-byte
// times in units of 100 nanoseconds, hence the factor of ten million. The arguments are Unix
// seconds, and none may lie before 1601, as the sum would wrap when made unsigned.
std::string ntfs(std::int64_t modified, std::int64_t accessed, std::int64_t created)
{
    const auto units = [](std::int64_t t) { return le(static_cast<std::uint64_t>(t + kNtfsEpochOffset) * 10000000u, 8); };
    return ZipFixture::extraField(0x000a, le(0, 4) + le(1, 2) + le(24, 2) + units(modified) + units(accessed) +
                                              units(created));
}

// The same time is stored twice in 4 bytes each; `rest` is whatever follows the two times and must
// survive a change of time.
std::string unix5855(std::int64_t time, const std::string& rest = "")
{
    return ZipFixture::extraField(0x5855, le(static_cast<std::uint64_t>(time), 4) +
                                              le(static_cast<std::uint64_t>(time), 4) + rest);
}

// The cast narrows to signed 32 bits, so this helper suits `kOld` and `kNew` but not `kFar`, which
// would turn into 0.
std::string timestamp(std::int64_t time)
{
    return ZipFixture::timestampField(static_cast<std::int32_t>(time));
}

constexpr std::int64_t kOld = 1592224200;
constexpr std::int64_t kNew = 1700000000;
// Past what signed 32-bit seconds hold (2106-02-07).
constexpr std::int64_t kFar = 4294967296;
// A field that holds no time; wherever a case includes it, it must come out byte for byte the
// same.
const std::string kOther = ZipFixture::extraField(0x7875, "\x01\x04\xe8\x03\x00\x00\x04\x64\x00\x00\x00");

struct RetimeCase
{
    const char* name;
    std::string block;
    std::int64_t time;
    std::string expected;
};

class ExtraFieldsRetime : public ::testing::TestWithParam<RetimeCase>
{
};

TEST_P(ExtraFieldsRetime, GivesTheBlockOfTheNewTime)
{
    const RetimeCase& c = GetParam();
    EXPECT_EQ(ZipEngine::ExtraFields::withModificationTime(c.block, c.time), c.expected);
}

// The fresh timestamp goes to the front, wherever the old one stood, and is added when there was
// none. NTFS fields take the new time for modification and access but keep their creation time.
// One second before 1601 fits neither NTFS nor 32 bits, so both kinds disappear. A Unix field of 4
// bytes has no room for two times, and an attribute claiming 24 bytes with 8 present cannot be
// rewritten, so each is dropped. An NTFS field whose only attribute has another tag is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtraFieldsRetime,
    ::testing::Values(
        RetimeCase{"EveryTimeFieldTakesTheTime", ntfs(kOld, kOld, kOld) + kOther + unix5855(kOld, le(7, 4)) + timestamp(kOld),
                   kNew, timestamp(kNew) + ntfs(kNew, kNew, kOld) + kOther + unix5855(kNew, le(7, 4))},
        RetimeCase{"NoFieldsGiveTheTimestampAlone", "", kNew, timestamp(kNew)},
        // Only NTFS times reach past 2038 (and 2106).
        RetimeCase{"ATimeThirtyTwoBitsCannotHoldLeavesOnlyNtfs", ntfs(kOld, kOld, kOld) + unix5855(kOld) + timestamp(kOld),
                   kFar, ntfs(kFar, kFar, kOld)},
        RetimeCase{"ATimeBeforeNtfsTimesLeavesItOut", ntfs(kOld, kOld, kOld) + kOther, -kNtfsEpochOffset - 1, kOther},
        RetimeCase{"AShortUnixFieldIsLeftOut", ZipFixture::extraField(0x000d, le(kOld, 4)) + kOther, kNew,
                   timestamp(kNew) + kOther},
        RetimeCase{"AnNtfsAttributePastItsFieldIsLeftOut",
                   ZipFixture::extraField(0x000a, le(0, 4) + le(1, 2) + le(24, 2) + le(0, 8)) + kOther, kNew,
                   timestamp(kNew) + kOther},
        RetimeCase{"AnNtfsFieldWithoutTimesStaysAsItIs",
                   ZipFixture::extraField(0x000a, le(0, 4) + le(2, 2) + le(2, 2) + "ab"), kNew,
                   timestamp(kNew) + ZipFixture::extraField(0x000a, le(0, 4) + le(2, 2) + le(2, 2) + "ab")}),
    enginewrite::CaseName());

// Fields are kept or dropped whole, since a cut field would make the block unreadable. The sizes
// of 14, 34 and 6 bytes include each field's 4-byte header and add up to 54.
TEST(ExtraFields, AFittedBlockKeepsTheFieldsThatStillFitInOrder)
{
    const std::string a = ZipFixture::extraField(0xaaaa, std::string(10, 'a')); // 14 bytes
    const std::string b = ZipFixture::extraField(0xbbbb, std::string(30, 'b')); // 34 bytes
    const std::string c = ZipFixture::extraField(0xcccc, std::string(2, 'c'));  // 6 bytes
    const std::string block = a + b + c;
    EXPECT_EQ(ZipEngine::ExtraFields::fitted(block, block.size()), block);
    EXPECT_EQ(ZipEngine::ExtraFields::fitted(block, block.size() - 1), a + b);
    // With room for 47 bytes, `b` would bring the total to 48 and is skipped, but the walk goes on
    // and `c` still fits, giving 20.
    EXPECT_EQ(ZipEngine::ExtraFields::fitted(block, a.size() + b.size() - 1), a + c);
    // One byte short of `a` and `c` together; the next line gives exactly the 20 they need.
    EXPECT_EQ(ZipEngine::ExtraFields::fitted(block, 19), a);
    EXPECT_EQ(ZipEngine::ExtraFields::fitted(block, 20), a + c);
    // Even the smallest field needs 6 bytes, so the result is empty.
    EXPECT_EQ(ZipEngine::ExtraFields::fitted(block, 5), "");
}

} // namespace
