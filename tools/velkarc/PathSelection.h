// Choosing nodes by a command-line operand: a path, or a quoted wildcard
// pattern. In a pattern '*' stands for any run of characters and '?' for one
// character, neither crossing '/'; a name of its own "**" stands for any
// number of folders, none included; "[abc]", "[a-z]" and "[!a-z]" stand for
// one character of a class. Characters match without regard to case, as
// names do.
#pragma once

#include "PackagePath.h"

#include <string>
#include <string_view>
#include <vector>

namespace velkarc {

// True when `text` holds one of the wildcard characters '*', '?' or '['.
bool hasWildcards(std::string_view text);

// Whether one name matches one pattern name (no "**" here).
bool nameMatches(std::wstring_view pattern, std::wstring_view name);

// The nodes below `root` whose paths match the pattern, in listing order
// (folders first, each followed by what matches below it, then parts; each
// by name). A pattern ending with '/' matches folders only.
std::vector<ResolvedNode> matchPattern(ZipFolder& root, const PackagePath& pattern);

// What an operand names: the node at that path when there is one, else,
// for an operand holding wildcards, every node the pattern matches. Empty
// when nothing matches.
std::vector<ResolvedNode> selectNodes(ZipFolder& root, const std::string& operand);

// The nodes of `nodes` that are not inside a folder among them: a folder
// goes with everything in it.
std::vector<ResolvedNode> outermost(const std::vector<ResolvedNode>& nodes);

// Why selectNodes gave nothing: "'x' is not in the archive" or
// "'x*' matches nothing in the archive".
std::string nothingSelected(const std::string& operand);

} // namespace velkarc
