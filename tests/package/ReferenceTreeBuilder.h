// The folder tree building done step by step the plain way: a sorted array
// of folders searched by binary search, re-sorted for every folder a part
// needs, folders made during the walk inserted at their place, and the
// folder operations doing the duplicate checks. The library builds the same
// trees faster; the tests hold the two against each other.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <vector>

namespace velk_test {

// Links the unlinked nodes, named by their full paths, under `root`. Ties
// between full names that compare equal keep the order of the folder list.
// The nodes that are left out are destroyed and described in `leftOut`.
void referenceBuildFolderTree(std::vector<Velk::Serialization::ZipFolder*>& folders,
                              std::vector<Velk::Serialization::ZipPart*>& parts, Velk::Serialization::ZipFolder& root,
                              std::vector<Velk::Serialization::ZipLeftOutEntry>& leftOut);

} // namespace velk_test
