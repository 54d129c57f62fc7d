#include "SortedChildren.h"

#include <algorithm>

namespace velkarc {

namespace {

template <typename Node>
void sortByName(std::vector<Node*>& nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node* a, const Node* b) { return *a < *b; });
}

} // namespace

std::vector<ZipFolder*> sortedFolders(const ZipFolder& folder)
{
    std::vector<ZipFolder*> folders;
    folders.reserve(folder.folders());
    for (std::uint32_t i = 0; i < folder.folders(); ++i)
        folders.push_back(folder.folder(i));
    sortByName(folders);
    return folders;
}

std::vector<ZipPart*> sortedParts(const ZipFolder& folder)
{
    std::vector<ZipPart*> parts;
    parts.reserve(folder.parts());
    for (std::uint32_t i = 0; i < folder.parts(); ++i)
        parts.push_back(folder.part(i));
    sortByName(parts);
    return parts;
}

} // namespace velkarc
