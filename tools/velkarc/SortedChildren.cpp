/*
 * Copies a folder's child pointers into a vector and sorts that copy, so the folder's own order
 * stays as it is.
 */
#include "tools/velkarc/SortedChildren.h"

#include <algorithm>

namespace velkarc {

namespace {

// The `count` children that `child` gives, sorted by name.
template <typename Node, typename Child>
std::vector<Node*> sortedByName(std::uint32_t count, const Child& child)
{
    std::vector<Node*> nodes;
    nodes.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        nodes.push_back(child(i));
    // Dereferencing compares the nodes and not their addresses. The sort is stable, so children
    // that compare equal keep their index order.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return *a < *b; });
    return nodes;
}

} // namespace

std::vector<ZipFolder*> sortedFolders(const ZipFolder& folder)
{
    return sortedByName<ZipFolder>(folder.folders(), [&](std::uint32_t i) { return folder.folder(i); });
}

std::vector<ZipPart*> sortedParts(const ZipFolder& folder)
{
    return sortedByName<ZipPart>(folder.parts(), [&](std::uint32_t i) { return folder.part(i); });
}

} // namespace velkarc
