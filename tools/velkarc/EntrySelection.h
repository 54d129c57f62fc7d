// Choosing the entries of an edited archive by a command-line operand, by
// their exact names: a path names the file entry of that name unless it
// ends with '/', else the folder (its directory entry and everything below
// it); a quoted pattern (see PathSelection.h) names every file entry and
// folder whose path it matches, a pattern ending with '/' folders only.
#pragma once

#include "tools/velkarc/EditedArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkarc {

struct EntrySelection
{
    std::vector<std::uint64_t> files;               // file entries, by index
    std::vector<std::vector<std::wstring>> folders; // folders, by their names

    bool empty() const { return files.empty() && folders.empty(); }
};

// What `operand` names, leaving out what lies inside a folder it names too.
EntrySelection selectEntries(const EditedArchive& archive, const std::string& operand);

} // namespace velkarc
