/*
 * Walks a link target name by name from an open directory, keeping the names still to take on a
 * stack and the current depth in a counter. Links met on the way put their own names on that
 * stack, and a '..' at depth 0 ends the walk with a refusal. The result is a reason in words, or
 * nullopt once the stack is empty or the rest cannot climb.
 */
#include "tools/velkarc/LinkTargetCheck.h"

#include "tools/velkarc/DiskCalls.h"
#include "tools/velkarc/FileDescriptor.h"
#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/Utf8Text.h"

#include <cerrno>
#include <vector>

namespace velkarc {

namespace {

// As many links as Linux follows in one path.
constexpr int kMostLinksFollowed = 40;

bool holdsControlByte(const std::string& text)
{
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text from 0x80 up are negative and would count
        // as below 0x20 without the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return true;
    }
    return false;
}

std::string quoted(const std::string& text)
{
    return "'" + printable(std::string_view(text)) + "'";
}

// Puts the names of `target` on `pending`, the first last, so that they
// are taken before the names already there.
void pushNames(const std::string& target, std::vector<std::string>& pending)
{
    std::vector<std::string> names;
    // Empty names are skipped: "a//b/" gives "a" and "b".
    for (std::size_t from = 0; from <= target.size();) {
        std::size_t slash = target.find('/', from);
        if (slash == std::string::npos)
            slash = target.size();
        if (slash > from)
            names.push_back(target.substr(from, slash - from));
        from = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

} // namespace

std::optional<std::string> linkLeavesDirectory(int directory, std::size_t depth, const std::string& target)
{
    if (target.empty())
        return std::string("symbolic link with an empty target");
    if (holdsControlByte(target))
        return "symbolic link to " + quoted(target) + ", a target holding a NUL or control byte";
    const std::string refused = "symbolic link to " + quoted(target) + ", outside the directory";
    if (target.front() == '/')
        return refused;

    std::vector<std::string> pending;
    pushNames(target, pending);
    // The walk replaces its descriptor at each step, so it starts from a duplicate and the
    // caller's stays open.
    FileDescriptor at(disk::duplicate(directory));
    if (!at.valid())
        return describeSystemError("cannot open the directory", errno);
    std::size_t level = depth;
    int linksFollowed = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            // Checked before the parent is opened: at depth 1, "../../x" reaches level 0 with its
            // first '..' and is refused at the second.
            if (level == 0)
                return refused;
            at = FileDescriptor(disk::openParentDirectory(at.get()));
            if (!at.valid())
                return describeSystemError("cannot follow the symbolic link's target", errno);
            --level;
            continue;
        }
        disk::PathStatus status;
        bool exists = true;
        if (disk::linkStatusAt(at.get(), name, status) != 0) {
            if (errno != ENOENT)
                return describeSystemError("cannot follow the symbolic link's target to " + quoted(name), errno);
            exists = false;
        }
        if (exists && status.kind == disk::PathKind::link) {
            // Links that point at each other would keep the stack filled for ever; the 41st link
            // ends the walk.
            if (++linksFollowed > kMostLinksFollowed)
                return refused + " (too many symbolic links on the way)";
            std::string next;
            if (disk::readLinkAt(at.get(), name, next) != 0)
                return describeSystemError("cannot read the symbolic link " + quoted(name), errno);
            if (next.empty() || next.front() == '/')
                return refused + " (through " + quoted(name) + ", a link to " + quoted(next) + ")";
            // A link's names count from the directory that holds it, so neither the descriptor nor
            // the level changes: with "l" linking to "a/b", "l/c" goes on as "a", "b", "c".
            pushNames(next, pending);
            continue;
        }
        if (!exists || status.kind != disk::PathKind::directory) {
            // Nothing below it is on disk to follow; only a '..' could
            // still lead anywhere else.
            for (const std::string& later : pending) {
                // For "new/../x" with no "new" on disk, the '..' still pending is found here.
                if (later == "..")
                    return refused + " ('..' after " + quoted(name) + ", which is no directory yet)";
            }
            return std::nullopt;
        }
        at = FileDescriptor(disk::openDirectoryAt(at.get(), name));
        if (!at.valid())
            return describeSystemError("cannot follow the symbolic link's target to " + quoted(name), errno);
        ++level;
    }
    return std::nullopt;
}

} // namespace velkarc
