/*
 * Converts between UTF-8 and wide text for display and for arguments, working on wide characters
 * in between.
 */
#include "tools/velkarc/Utf8Text.h"

#include "tools/velkarc/ToolError.h"

#include <Velk/Serialization/Utf8.h>

#include <algorithm>

namespace velkarc {

using Velk::Serialization::Utf8;

std::string printable(std::wstring_view text)
{
    std::wstring shown(text);
    // One character replaces one, so the length is kept: "a", newline, "b" shows as "a?b" on a
    // single line.
    std::replace_if(shown.begin(), shown.end(), [](wchar_t c) { return c < 0x20 || c == 0x7F; }, L'?');
    return Utf8::fromWide(shown);
}

std::string printable(std::string_view utf8)
{
    std::wstring wide;
    if (!Utf8::toWide(utf8, wide))
        return std::string(utf8);
    return printable(std::wstring_view(wide));
}

std::wstring wideArgument(const std::string& argument, const std::string& what)
{
    std::wstring wide;
    // A UsageError, so this counts as a wrong command line and not as a failed operation.
    if (!Utf8::toWide(argument, wide))
        throw UsageError(what + " is not valid UTF-8");
    return wide;
}

} // namespace velkarc
