// Conversions between the UTF-8 of command lines, disk names and output and
// the wide strings (UTF-32 on Linux) of package names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkarc {

// Makes the conversions below UTF-8 whatever the user's locale names. Call
// once, before any conversion.
void useUtf8Text();

// Null when the bytes are not valid UTF-8.
std::optional<std::wstring> fromUtf8(std::string_view bytes);
// Null when the text holds a character that UTF-8 cannot encode.
std::optional<std::string> toUtf8(std::wstring_view text);

// The text for showing to a person: control characters and characters
// UTF-8 cannot encode are shown as '?'.
std::string printable(std::wstring_view text);

// A command-line argument as wide text; a UsageError names `what` when the
// argument is not UTF-8.
std::wstring wideArgument(const std::string& argument, const std::string& what);

} // namespace velkarc
