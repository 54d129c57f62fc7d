#include "TreeWalk.h"

#include "Output.h"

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

std::string totalsText(const TreeTotals& totals)
{
    return countOf(totals.parts, "part", "parts") + ", " + countOf(totals.folders, "folder", "folders") + ", " +
           countOf(totals.bytes, "byte", "bytes");
}

} // namespace velkarc
