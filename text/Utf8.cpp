// UTF-8 to and from the platform's wide strings.
#include "text/VelkText.h"

#include <algorithm>
#include <cstdint>

namespace Velk::OS {

namespace {

// Picks the shortest form for the value and checks nothing: the caller must already have replaced
// surrogates and values past U+10FFFF, as toUtf8 does.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // For example, U+20AC splits into 0x2, 0x02 and 0x2C and gives the bytes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

void appendCodePoint(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            // Taking off 0x10000 leaves at most 20 bits, ten for each half: U+1F600 becomes 0xF600
            // and gives D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(c));
}

std::string toUtf8(std::wstring_view text)
{
    // The leading ASCII run, most often the whole text, takes a byte a
    // character without further checks.
    std::size_t ascii = 0;
    // The cast makes a negative value of a signed wchar_t large, so it does not pass for ASCII.
    while (ascii < text.size() && static_cast<char32_t>(text[ascii]) < 0x80)
        ++ascii;
    std::string out;
    out.reserve(text.size());
    out.resize(ascii);
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii), out.begin(),
                   [](wchar_t c) { return static_cast<char>(c); });
    for (std::size_t i = ascii; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate that ends the text or has no low one after it keeps its value here
            // and is replaced below.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                const char32_t low = static_cast<char32_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // Lone surrogates and values past the Unicode range become U+FFFD.
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

bool fromUtf8(std::string_view bytes, std::wstring& out)
{
    out.clear();
    // Enough for any input, as no sequence gives more wide characters than it has bytes.
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b0 = static_cast<std::uint8_t>(bytes[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<wchar_t>(b0));
            ++i;
            continue;
        }
        std::size_t len;
        char32_t c;
        // The smallest value that needs `len` bytes. A smaller result is an overlong form: C0 80
        // decodes to 0, below 0x80, and is refused.
        char32_t min;
        if ((b0 & 0xE0) == 0xC0) {
            len = 2; c = b0 & 0x1F; min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3; c = b0 & 0x0F; min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4; c = b0 & 0x07; min = 0x10000;
        } else {
            // A continuation byte (80 to BF) or F8 to FF cannot start a sequence.
            return false;
        }
        // Must come before the loop below, which reads up to bytes[i + len - 1]. As i < n, the
        // subtraction cannot wrap.
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<std::uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        appendCodePoint(out, c);
        i += len;
    }
    return true;
}

} // namespace Velk::OS
