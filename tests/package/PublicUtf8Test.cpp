// The public UTF-8 conversions: round trips through every length of
// sequence, and refusals of what is not valid in either direction.
#include <Velk/Serialization/Utf8.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Velk::Serialization::Utf8;

// A code point as the platform's wide text: one unit, or a surrogate pair
// where wchar_t has 16 bits.
std::wstring wideOf(char32_t c)
{
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
        c -= 0x10000;
        return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
    }
    return std::wstring(1, static_cast<wchar_t>(c));
}

struct RoundTrip
{
    char32_t codePoint;
    std::string utf8;
};

class PublicUtf8RoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

TEST_P(PublicUtf8RoundTrip, EncodesAndDecodesTheSameText)
{
    const RoundTrip& c = GetParam();
    const std::wstring wide = L"a" + wideOf(c.codePoint) + L"z";
    const std::string utf8 = "a" + c.utf8 + "z";
    EXPECT_EQ(Utf8::fromWide(wide), utf8);
    std::string strict;
    EXPECT_TRUE(Utf8::fromWide(wide, strict));
    EXPECT_EQ(strict, utf8);
    std::wstring decoded;
    EXPECT_TRUE(Utf8::toWide(utf8, decoded));
    EXPECT_EQ(decoded, wide);
}

INSTANTIATE_TEST_SUITE_P(EveryLength, PublicUtf8RoundTrip,
                         ::testing::Values(RoundTrip{U'~', "~"}, RoundTrip{U'\u00E9', "\xC3\xA9"},
                                           RoundTrip{U'\u20AC', "\xE2\x82\xAC"},
                                           RoundTrip{U'\uFFFD', "\xEF\xBF\xBD"},
                                           RoundTrip{U'\U0001F600', "\xF0\x9F\x98\x80"},
                                           RoundTrip{U'\U0010FFFF', "\xF4\x8F\xBF\xBF"}));

TEST(PublicUtf8, RefusesBytesThatAreNotUtf8)
{
    const std::string invalid[] = {
        "\x80",             // a continuation byte alone
        "\xC0\x80",         // an overlong NUL
        "\xE2\x82",         // a sequence cut short
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // past U+10FFFF
        "ok\xFF",           // a byte that no sequence begins with
    };
    for (const std::string& bytes : invalid) {
        std::wstring out;
        EXPECT_FALSE(Utf8::toWide(bytes, out)) << "bytes of length " << bytes.size();
    }
}

TEST(PublicUtf8, ALoneSurrogateFailsTheStrictFormAndBecomesAReplacementOtherwise)
{
    const std::wstring lone = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    std::string strict;
    EXPECT_FALSE(Utf8::fromWide(lone, strict));
    EXPECT_EQ(Utf8::fromWide(lone), "a\xEF\xBF\xBD" "b");
}

} // namespace
