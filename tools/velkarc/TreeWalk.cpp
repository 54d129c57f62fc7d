#include "TreeWalk.h"

namespace velkarc {

void walkTree(ZipFolder& top, const std::function<void(ZipFolder&)>& onFolder,
              const std::function<void(ZipPart&)>& onPart)
{
    for (std::uint32_t i = 0; i < top.parts(); ++i)
        onPart(*top.part(i));
    for (std::uint32_t i = 0; i < top.folders(); ++i) {
        ZipFolder& child = *top.folder(i);
        onFolder(child);
        walkTree(child, onFolder, onPart);
    }
}

TreeTotals totalsOf(ZipFolder& top)
{
    TreeTotals totals;
    walkTree(
        top, [&](ZipFolder&) { ++totals.folders; },
        [&](ZipPart& part) {
            ++totals.parts;
            totals.bytes += part.size();
        });
    return totals;
}

} // namespace velkarc
