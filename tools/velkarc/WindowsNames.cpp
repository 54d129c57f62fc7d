/*
 * Checks one path component against Windows naming rules using only string operations, so it needs
 * no Windows call. The tests run in a fixed order and the first match gives the message, so a name
 * that breaks several rules reports just one.
 */
#include "tools/velkarc/WindowsNames.h"

#include <array>

namespace velkarc {

namespace {

// Folds ASCII letters only, whatever the locale; that is enough because the device names it is
// compared with have no other letters.
wchar_t upper(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// Whether `stem` (the name before its first dot, trailing spaces dropped)
// is a device name.
bool isReservedDevice(std::wstring_view stem)
{
    static constexpr std::array<std::wstring_view, 4> kDevices = {L"CON", L"PRN", L"AUX", L"NUL"};
    std::wstring upperStem;
    for (const wchar_t c : stem)
        upperStem.push_back(upper(c));
    for (const std::wstring_view device : kDevices) {
        if (upperStem == device)
            return true;
    }
    // COM1-COM9 and LPT1-LPT9, with the superscript digits ¹ ² ³ that
    // Windows also takes as ports.
    if (upperStem.size() != 4 || (upperStem.compare(0, 3, L"COM") != 0 && upperStem.compare(0, 3, L"LPT") != 0))
        return false;
    // The size check above makes index 3 valid. COM0 is not matched, as the range starts at 1.
    const wchar_t digit = upperStem[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

} // namespace

std::optional<std::string> windowsNameProblem(std::wstring_view name)
{
    if (name.find(L':') != std::wstring_view::npos)
        return "':' inside a name (a drive or an alternate data stream on Windows)";
    if (name.find(L'\\') != std::wstring_view::npos)
        return "'\\' inside a name";
    for (const wchar_t c : name) {
        if (c < 0x20 || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*')
            return "a character that Windows does not allow in names";
    }
    if (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        return "a trailing dot or space, which Windows drops";
    // Without a dot, find gives npos and the stem is the whole name. For "nul .txt" the stem is
    // "nul ", then "nul", which matches NUL.
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ')
        stem.remove_suffix(1);
    if (isReservedDevice(stem))
        return "a device name on Windows";
    // An empty name also ends up here, so callers must handle it themselves.
    return std::nullopt;
}

} // namespace velkarc
