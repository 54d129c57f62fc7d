// How messages describe an entry of an archive that the package tree leaves
// out, because its folder holds a node of the same name ignoring case.
#pragma once

#include <string>

namespace velkarc {

// `name` and `keptName` are full names with '\' or '/' between the names.
// "'doc/index.html' (its name equals 'doc/Index.html' ignoring case; that
// one is kept)", or for a directory entry "the directory entry 'Dir/' (the
// folder 'dir/' again, ignoring case)".
std::string describeLeftOut(const std::wstring& name, const std::wstring& keptName, bool directory);

} // namespace velkarc
