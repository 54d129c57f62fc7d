// The folders an entry of an archive implies: the exact paths, within its
// full name, of the folder a directory entry names and of those its names
// pass through, as a tree of the entries holds them.
#pragma once

#include <Velk/Serialization/ZipCatalog.h>

#include <functional>
#include <string_view>

namespace velkarc {

// Calls `folder` with the path of each folder the entry is or lies in (a
// view of its name, without the trailing delimiter; the root is none of
// them), the deepest first, for as long as it returns true.
void forEachFolderOf(const Velk::Serialization::ZipCatalogEntry& entry,
                     const std::function<bool(std::wstring_view path)>& folder);

} // namespace velkarc
