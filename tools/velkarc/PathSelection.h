// Choosing nodes by a command-line operand: a path, or a quoted wildcard
// pattern. In a pattern '*' stands for any run of characters and '?' for one
// character, neither crossing '/'; a name of its own "**" stands for any
// number of folders, none included; "[abc]", "[a-z]" and "[!a-z]" stand for
// one character of a class. On an archive's entries names and patterns
// match exactly, case included, as every ZIP tool matches entry names (an
// operand that matches nothing so is then tried ignoring case, only to name
// what it would have matched in the message); on a package's tree they match
// without regard to case, as its names do.
#pragma once

#include "tools/velkarc/PackagePath.h"

#include <string>
#include <string_view>
#include <vector>

namespace velkarc {

// True when `text` holds one of the wildcard characters '*', '?' or '['.
bool hasWildcards(std::string_view text);

enum class CaseRule
{
    eExact,
    eIgnored
};

// Whether one name matches one pattern name (no "**" here); ignoring case,
// by the library's case folding (Velk::Serialization::CaseFolding).
bool nameMatches(std::wstring_view pattern, std::wstring_view name, CaseRule rule = CaseRule::eExact);

// The nodes below `root` whose paths match the pattern, in listing order
// (folders first, each followed by what matches below it, then parts; each
// by name). A pattern ending with '/' matches folders only.
std::vector<ResolvedNode> matchPattern(ZipFolder& root, const PackagePath& pattern,
                                       CaseRule rule = CaseRule::eIgnored);

// The node at `path` under its exact names: a part unless the path is
// folder-only (the first of that name), else a folder.
ResolvedNode lookUpExactly(ZipFolder& root, const PackagePath& path);

// What an operand names: the node at that path when there is one, else,
// for an operand holding wildcards, every node the pattern matches. Empty
// when nothing matches.
std::vector<ResolvedNode> selectNodes(ZipFolder& root, const std::string& operand,
                                      CaseRule rule = CaseRule::eIgnored);

// The nodes of `nodes` that are not inside a folder among them: a folder
// goes with everything in it.
std::vector<ResolvedNode> outermost(const std::vector<ResolvedNode>& nodes);

// Why selectNodes gave nothing: "'x' is not in the archive" or
// "'x*' matches nothing in the archive".
std::string nothingSelected(const std::string& operand);
// As nothingSelected(operand), naming what the operand matches in `root`
// ignoring case: "'README' is not in the archive; names match exactly,
// and ignoring case it would name 't/readme'".
std::string nothingSelected(ZipFolder& root, const std::string& operand);

} // namespace velkarc
