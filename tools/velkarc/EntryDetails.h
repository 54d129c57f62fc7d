// The columns of `ls -l`: kind and permissions, date, size, compressed
// size, method, CRC-32 and name, as the catalog gives them; a symbolic
// link's name followed by "-> target".
#pragma once

#include "CatalogView.h"
#include "PackagePath.h"

#include <cstdint>
#include <string>

namespace velkarc {

// A UNIX mode's file type is a symbolic link.
bool isSymbolicLinkMode(std::uint32_t mode);

// "drwxr-xr-x  2024-05-01 12:30  ...  name": `name` is as the line shows it.
// A folder's size is that of everything below it; a folder that no
// directory entry names has no permissions or date to show.
std::string detailsLine(const CatalogView& view, const ResolvedNode& node, const std::string& name);

} // namespace velkarc
