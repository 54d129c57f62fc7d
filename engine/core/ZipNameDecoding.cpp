/*
 * Converts stored entry names to wide names, trying the possible encodings from the most to the
 * least certain. Plain ASCII names take a short path that skips the conversions; the others go
 * through UTF-8 or the Unicode Path field, with code page 437 as the fallback that cannot fail.
 * Checking a name runs the same decoding and drops its result, so both accept and refuse the same
 * names.
 */
#include "engine/core/ZipNameDecoding.h"

#include "engine/core/ZipFormat.h"

#include "engine/core/ZipRaise.h"

#include "platform/os/VelkOS.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace ZipEngine {

namespace {

// Characters of code page 437 from 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The Unicode Path field: version 1, the CRC-32 of the stored name, then
// the name in UTF-8.
constexpr std::size_t kUnicodePathHeader = 5;

bool fromUnicodePath(std::string_view raw, std::string_view field, std::wstring& out)
{
    // The length test comes first: it keeps the version byte and the four CRC bytes read below
    // inside the field.
    if (field.size() < kUnicodePathHeader || field[0] != 1)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(field.data());
    // A CRC that differs means the field was made for another stored name, as when a tool renamed
    // the entry but kept its extra fields.
    if (Format::load32(bytes + 1) != libdeflate_crc32(0, raw.data(), raw.size()))
        return false;
    return Velk::OS::fromUtf8(field.substr(kUnicodePathHeader), out);
}

} // namespace

bool isPlainName(std::string_view raw, bool declaredUtf8, std::optional<std::string_view> unicodePath)
{
    // A declared UTF-8 name ignores the field, as decodeEntryName() does, so the field's presence
    // does not matter then.
    return (declaredUtf8 || !unicodePath) &&
           std::all_of(raw.begin(), raw.end(), [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
}

std::wstring fromCp437(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The table starts at 0x80: byte 0x81 reads element 1, U+00FC. The unsigned cast above
        // keeps the index from going negative where char is signed.
        out.push_back(b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kCp437High[b - 0x80]));
    }
    return out;
}

void checkEntryName(std::string_view raw, bool declaredUtf8, std::optional<std::string_view> unicodePath)
{
    if (!isPlainName(raw, declaredUtf8, unicodePath))
        decodeEntryName(raw, declaredUtf8, unicodePath);
}

std::wstring decodeEntryName(std::string_view raw, bool declaredUtf8, std::optional<std::string_view> unicodePath)
{
    // A plain name is widened in one pass.
    if (isPlainName(raw, declaredUtf8, unicodePath)) {
        // Each ASCII byte is one character, so the size is known up front.
        std::wstring name(raw.size(), L'\0');
        std::transform(raw.begin(), raw.end(), name.begin(),
                       [](char c) { return c == '/' ? L'\\' : static_cast<wchar_t>(c); });
        return name;
    }
    if (raw.find('\0') != std::string_view::npos)
        raise(CZipException::eBadArchive, "entry name holds a NUL character");

    std::wstring name;
    if (declaredUtf8) {
        if (!Velk::OS::fromUtf8(raw, name))
            raise(CZipException::eBadArchive, "entry name marked as UTF-8 is not valid UTF-8");
    } else if (!(unicodePath && fromUnicodePath(raw, *unicodePath, name)) && !Velk::OS::fromUtf8(raw, name)) {
        // Reached only for an undeclared name that is not valid UTF-8 and has no usable field; the
        // assignment replaces anything a failed attempt left in the name.
        name = fromCp437(raw);
    }

    // The first NUL check saw only the raw bytes; a name taken from the Unicode Path field can
    // hold a NUL of its own.
    if (name.find(L'\0') != std::wstring::npos)
        raise(CZipException::eBadArchive, "entry name holds a NUL character");
    std::replace(name.begin(), name.end(), L'/', L'\\');
    return name;
}

} // namespace ZipEngine
