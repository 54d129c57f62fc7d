// The full paths of every folder and part of an archive in the order a
// listing of its whole tree gives them (each folder, then what lies in it;
// in each folder the folders, then the parts; each kind by name ignoring
// case, then in the order the entries bring them), worked out from the
// catalog's entries with a compact index (16 bytes a part, 24 a folder)
// instead of the tree.
#pragma once

#include "tools/velkarc/CatalogView.h"

#include <functional>
#include <string>

namespace velkarc {

// Calls `line` with each path, "doc/" for a folder, "doc/a.txt" for a part.
void forEachPathInListingOrder(const CatalogView& view, const std::function<void(const std::string& path)>& line);

} // namespace velkarc
