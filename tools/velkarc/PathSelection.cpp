#include "tools/velkarc/PathSelection.h"

#include "tools/velkarc/SortedChildren.h"

#include <Velk/Serialization/CaseFolding.h>

#include <algorithm>
#include <set>

namespace velkarc {

namespace {

using Velk::Serialization::CaseFolding;

constexpr std::wstring_view kAnyFolders = L"**";

// The operand's matches ignoring case named in a message at most.
constexpr std::size_t kNamedCaseMatches = 8;

// Whether `c` is in the class that starts at pattern[at] == '['; `end` is
// then the position after its ']'. False, with `end` at `at`, when the '['
// opens no class and so stands for itself.
bool classMatches(std::wstring_view pattern, std::size_t at, wchar_t c, bool& inClass, std::size_t& end)
{
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == L'!' || pattern[i] == L'^');
    if (negated)
        ++i;
    const std::size_t first = i;
    bool found = false;
    for (; i < pattern.size() && (pattern[i] != L']' || i == first); ++i) {
        wchar_t low = pattern[i];
        wchar_t high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == L'-' && pattern[i + 2] != L']') {
            high = pattern[i + 2];
            i += 2;
        }
        found = found || (c >= low && c <= high);
    }
    if (i >= pattern.size()) {
        end = at;
        return false;
    }
    end = i + 1;
    inClass = found != negated;
    return true;
}

// Whether the pattern character (or class) at `at` matches `c`, case
// included; `next` is then the position after it.
bool oneMatches(std::wstring_view pattern, std::size_t at, wchar_t c, std::size_t& next)
{
    if (pattern[at] == L'?') {
        next = at + 1;
        return true;
    }
    if (pattern[at] == L'[') {
        bool inClass = false;
        if (classMatches(pattern, at, c, inClass, next))
            return inClass;
    }
    next = at + 1;
    return pattern[at] == c;
}

// Whether one name matches one pattern name, case included.
bool matchesExactly(std::wstring_view pattern, std::wstring_view name)
{
    // Backtracking to the last '*' seen is enough: a later '*' can always
    // take over what an earlier one would have matched.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starPattern = std::wstring_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        std::size_t next = 0;
        if (p < pattern.size() && pattern[p] == L'*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && oneMatches(pattern, p, name[n], next)) {
            p = next;
            ++n;
        } else if (starPattern != std::wstring_view::npos) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// The pattern positions reached from `states` once "**" may stand for no
// folder at all.
std::vector<std::size_t> closed(std::vector<std::size_t> states, const std::vector<std::wstring>& names)
{
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::size_t k = states[i];
        if (k < names.size() && names[k] == kAnyFolders &&
            std::find(states.begin(), states.end(), k + 1) == states.end())
            states.push_back(k + 1);
    }
    std::sort(states.begin(), states.end());
    return states;
}

struct Step
{
    bool matched = false;             // the child's path matches the whole pattern
    std::vector<std::size_t> inside;  // the positions its own children are matched at
};

// Matches a child named `name` at each of `states` (positions in the
// pattern's names for the children of one folder).
Step stepInto(const std::vector<std::size_t>& states, const std::vector<std::wstring>& names, const wchar_t* name,
              CaseRule rule)
{
    Step step;
    for (const std::size_t k : states) {
        if (k == names.size())
            continue;
        if (names[k] == kAnyFolders) {
            step.inside.push_back(k);
            step.matched = step.matched || k + 1 == names.size();
        } else if (nameMatches(names[k], name, rule)) {
            if (k + 1 == names.size())
                step.matched = true;
            else
                step.inside.push_back(k + 1);
        }
    }
    step.inside = closed(std::move(step.inside), names);
    step.inside.erase(std::unique(step.inside.begin(), step.inside.end()), step.inside.end());
    return step;
}

} // namespace

bool hasWildcards(std::string_view text)
{
    return text.find_first_of("*?[") != std::string_view::npos;
}

bool nameMatches(std::wstring_view pattern, std::wstring_view name, CaseRule rule)
{
    // Ignoring case, the pattern and the name are matched as the library
    // folds them: the wildcard characters fold to themselves, and a class's
    // bounds fold with the letters they stand for ("[A-C]" to "[a-c]").
    if (rule == CaseRule::eIgnored)
        return matchesExactly(CaseFolding::foldCase(pattern), CaseFolding::foldCase(name));
    return matchesExactly(pattern, name);
}

std::vector<ResolvedNode> matchPattern(ZipFolder& root, const PackagePath& pattern, CaseRule rule)
{
    const std::vector<std::wstring>& names = pattern.names;
    std::vector<ResolvedNode> matches;
    // One frame for each folder whose child folders are still to come, on
    // the heap so that trees of any depth are followed.
    struct Frame
    {
        ZipFolder* folder;
        std::vector<std::size_t> states;
        std::vector<ZipFolder*> folders;
        std::size_t nextFolder;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{&root, closed({0}, names), sortedFolders(root), 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.nextFolder < frame.folders.size()) {
            ZipFolder* child = frame.folders[frame.nextFolder++];
            Step step = stepInto(frame.states, names, child->getName(), rule);
            if (step.matched)
                matches.push_back(ResolvedNode{frame.folder, child, nullptr});
            if (!step.inside.empty())
                stack.push_back(Frame{child, std::move(step.inside), sortedFolders(*child), 0});
            continue;
        }
        if (!pattern.folderOnly) {
            for (ZipPart* part : sortedParts(*frame.folder)) {
                if (stepInto(frame.states, names, part->getName(), rule).matched)
                    matches.push_back(ResolvedNode{frame.folder, nullptr, part});
            }
        }
        stack.pop_back();
    }
    return matches;
}

ResolvedNode lookUpExactly(ZipFolder& root, const PackagePath& path)
{
    ResolvedNode node;
    node.folder = &root;
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        const std::wstring& name = path.names[i];
        node.parent = node.folder;
        node.folder = nullptr;
        if (i + 1 == path.names.size() && !path.folderOnly) {
            for (std::uint32_t k = 0; k < node.parent->parts() && !node.part; ++k) {
                if (node.parent->part(k)->getName() == name)
                    node.part = node.parent->part(k);
            }
            if (node.part)
                return node;
        }
        for (std::uint32_t k = 0; k < node.parent->folders() && !node.folder; ++k) {
            if (node.parent->folder(k)->getName() == name)
                node.folder = node.parent->folder(k);
        }
        if (!node.folder)
            return ResolvedNode{};
    }
    return node;
}

std::vector<ResolvedNode> selectNodes(ZipFolder& root, const std::string& operand, CaseRule rule)
{
    const PackagePath path = parsePackagePath(operand);
    const ResolvedNode node = rule == CaseRule::eExact ? lookUpExactly(root, path) : lookUp(root, path);
    if (node.found())
        return {node};
    if (!hasWildcards(operand))
        return {};
    return matchPattern(root, path, rule);
}

std::vector<ResolvedNode> outermost(const std::vector<ResolvedNode>& nodes)
{
    std::set<const ZipData*> folders;
    std::vector<ResolvedNode> kept;
    for (const ResolvedNode& node : nodes) {
        const ZipData* self = node.part ? static_cast<const ZipData*>(node.part) : node.folder;
        bool inside = false;
        for (const ZipData* at = self->getParent(); at && !inside; at = at->getParent())
            inside = folders.count(at) != 0;
        if (inside)
            continue;
        if (node.folder)
            folders.insert(node.folder);
        kept.push_back(node);
    }
    return kept;
}

std::string nothingSelected(const std::string& operand)
{
    return "'" + operand + "' " + (hasWildcards(operand) ? "matches nothing in the archive" : "is not in the archive");
}

std::string nothingSelected(ZipFolder& root, const std::string& operand)
{
    // Without wildcards the operand is a pattern that matches its names
    // only, here ignoring case.
    const std::vector<ResolvedNode> matches = matchPattern(root, parsePackagePath(operand), CaseRule::eIgnored);
    std::string message = nothingSelected(operand);
    if (matches.empty())
        return message;
    message += "; names match exactly, and ignoring case it would name ";
    for (std::size_t i = 0; i < matches.size() && i < kNamedCaseMatches; ++i) {
        const ResolvedNode& match = matches[i];
        message += (i > 0 ? ", '" : "'") + (match.part ? displayPath(*match.part) : displayPath(*match.folder)) + "'";
    }
    if (matches.size() > kNamedCaseMatches)
        message += " and " + std::to_string(matches.size() - kNamedCaseMatches) + " more";
    return message;
}

} // namespace velkarc
