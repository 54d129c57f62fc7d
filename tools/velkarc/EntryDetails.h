// The columns of `ls -l`: kind and permissions, date, size, compressed
// size, method, CRC-32 and name, as the catalog gives them; a symbolic
// link's name followed by "-> target". Each line is appended to one buffer
// that the listing reuses, column by column, with no formatting call.
#pragma once

#include "tools/velkarc/CatalogView.h"
#include "tools/velkarc/PackagePath.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velkarc {

// A UNIX mode's file type is a symbolic link.
bool isSymbolicLinkMode(std::uint32_t mode);

// Appends "drwxr-xr-x  2024-05-01 12:30  ...  name" to `line`: `name` is as
// the line shows it. A folder's size is that of everything below it; a
// folder that no directory entry names has no permissions or date to show.
void appendDetailsLine(std::string& line, const CatalogView& view, const ResolvedNode& node, std::string_view name);

} // namespace velkarc
