// Whether a symbolic link that extraction would make stays inside the
// user's directory, judged the way the system will follow it: its target is
// resolved name by name against what is on disk now, through the
// directories and through every symbolic link met on the way (those made
// before it included), not read as text.
//
// A name that is no directory on disk yet (nothing, or a file) may still
// become a link later, so no ".." may come after it: that ".." would climb
// from wherever that link leads. Links are never replaced once made, and
// directories are not replaced by links, so what a check saw stays true.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velkarc {

// Why a link to `target` made in the open directory `directory`, `depth`
// levels below the user's directory (0: in it), would lead outside it or
// cannot be judged; nullopt when it stays inside. A target that is empty,
// absolute, or holds a NUL or another control byte is refused as it is.
std::optional<std::string> linkLeavesDirectory(int directory, std::size_t depth, const std::string& target);

} // namespace velkarc
