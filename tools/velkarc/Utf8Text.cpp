#include "Utf8Text.h"

#include "ToolError.h"

#include <climits>
#include <clocale>
#include <cwchar>

namespace velkarc {

namespace {

constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);
constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);

bool isControl(wchar_t c)
{
    return c < 0x20 || c == 0x7F;
}

// Encodes `text`; a character that cannot be encoded (or, with
// `forDisplay`, a control character) fails the conversion unless
// `forDisplay` is set, in which case it becomes '?'.
std::optional<std::string> encode(std::wstring_view text, bool forDisplay)
{
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (const wchar_t c : text) {
        const std::size_t n = (forDisplay && isControl(c)) ? kInvalid : std::wcrtomb(bytes, c, &state);
        if (n == kInvalid) {
            if (!forDisplay)
                return std::nullopt;
            out.push_back('?');
            state = std::mbstate_t{};
            continue;
        }
        out.append(bytes, n);
    }
    return out;
}

} // namespace

void useUtf8Text()
{
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "");
}

std::optional<std::wstring> fromUtf8(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::mbstate_t state{};
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        wchar_t c = 0;
        std::size_t n = std::mbrtowc(&c, next, left, &state);
        if (n == kInvalid || n == kIncomplete)
            return std::nullopt;
        if (n == 0) // an embedded zero byte
            n = 1;
        out.push_back(c);
        next += n;
        left -= n;
    }
    return out;
}

std::optional<std::string> toUtf8(std::wstring_view text)
{
    return encode(text, false);
}

std::string printable(std::wstring_view text)
{
    return *encode(text, true);
}

std::wstring wideArgument(const std::string& argument, const std::string& what)
{
    std::optional<std::wstring> wide = fromUtf8(argument);
    if (!wide)
        throw UsageError(what + " is not valid UTF-8");
    return *wide;
}

} // namespace velkarc
