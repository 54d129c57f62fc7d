// Visiting every node below a folder.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <cstdint>
#include <functional>
#include <string>

namespace velkarc {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

// Depth first, in the tree's own order: each folder's parts, then each
// child folder (visited before its contents). `top` itself is not visited.
// The walk keeps its own stack, so any depth of tree is walked.
void walkTree(ZipFolder& top, const std::function<void(ZipFolder&)>& onFolder,
              const std::function<void(ZipPart&)>& onPart);

struct TreeTotals
{
    std::uint64_t folders = 0;
    std::uint64_t parts = 0;
    std::uint64_t bytes = 0;
};
// Folders, parts and bytes below `top`, each part's bytes as `sizeOf` gives
// them (by default its content's size).
TreeTotals totalsOf(ZipFolder& top, const std::function<std::uint64_t(ZipPart&)>& sizeOf);
TreeTotals totalsOf(ZipFolder& top);
// "3 parts, 1 folder, 25 bytes".
std::string totalsText(const TreeTotals& totals);

} // namespace velkarc
