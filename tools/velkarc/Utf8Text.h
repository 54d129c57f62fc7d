// velkarc's side of text: what the tool adds to the library's UTF-8
// conversions, for text shown to a person and for command-line arguments.
#pragma once

#include <string>
#include <string_view>

namespace velkarc {

// The text for showing to a person: control characters are shown as '?'.
std::string printable(std::wstring_view text);
// Bytes that came as UTF-8 (an engine message, say), shown the same way.
std::string printable(std::string_view utf8);

// A command-line argument as wide text; a UsageError names `what` when the
// argument is not UTF-8.
std::wstring wideArgument(const std::string& argument, const std::string& what);

} // namespace velkarc
