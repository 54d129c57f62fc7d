// Code page 437 and the choice of a name's encoding.
#include "engine/core/ZipNameDecoding.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NameDecoding, Cp437MapsEveryByte)
{
    std::string all;
    // Zero is left out, so byte b stands at index b - 1 of the result, which is why the checks
    // below subtract one.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::wstring wide = ZipEngine::fromCp437(all);
    ASSERT_EQ(wide.size(), 255u);
    for (int b = 1; b < 0x80; ++b)
        EXPECT_EQ(wide[b - 1], static_cast<wchar_t>(b));
    EXPECT_EQ(wide[0x80 - 1], L'\u00c7');
    EXPECT_EQ(wide[0x9E - 1], L'\u20a7');
    EXPECT_EQ(wide[0xB0 - 1], L'\u2591');
    EXPECT_EQ(wide[0xE1 - 1], L'\u00df');
    EXPECT_EQ(wide[0xFE - 1], L'\u25a0');
    EXPECT_EQ(wide[0xFF - 1], L'\u00a0');
}

TEST(NameDecoding, DeclaredUtf8IsNeverReinterpreted)
{
    EXPECT_EQ(ZipEngine::decodeEntryName("\xc3\xa4", true, std::nullopt), L"\u00e4");
    // A Unicode Path field does not override declared UTF-8.
    EXPECT_EQ(ZipEngine::decodeEntryName("a/b", true, std::string_view("\1\0\0\0\0zz", 7)), L"a\\b");
    // These bytes have the UTF-8 form of the surrogate U+D800, which is not valid UTF-8: the name
    // is refused instead of being read as code page 437.
    EXPECT_THROW(ZipEngine::decodeEntryName("\xed\xa0\x80", true, std::nullopt), CZipException);
}

TEST(NameDecoding, MalformedUnicodePathFieldIsIgnored)
{
    const std::string raw = "\x84";
    // The field needs a version byte of 1 and a four-byte CRC before its name. This one ends too
    // early and the next has version 2, so 0x84 is read as code page 437.
    EXPECT_EQ(ZipEngine::decodeEntryName(raw, false, std::string_view("\1\0", 2)), L"\u00e4");
    EXPECT_EQ(ZipEngine::decodeEntryName(raw, false, std::string_view("\2\0\0\0\0x", 6)), L"\u00e4");
}

} // namespace
