/*
 * Walks a folder tree with an explicit stack and derives totals from that walk. walkTree() only
 * hands nodes to its callbacks; totalsOf() does its counting inside them, and totalsText() words
 * the result.
 */
#include "tools/velkarc/TreeWalk.h"

#include "tools/velkarc/Output.h"

#include <vector>

namespace velkarc {

void walkTree(ZipFolder& top, const std::function<void(ZipFolder&)>& onFolder,
              const std::function<void(ZipPart&)>& onPart)
{
    // One frame per folder on the way down, on the heap: an archive can nest
    // folders far deeper than the call stack could follow.
    struct Frame
    {
        ZipFolder* folder;
        std::uint32_t nextChild;
    };
    std::vector<Frame> stack;
    // Reports the folder's parts at once and leaves its child folders to the loop. A top with part
    // p and folder A holding part q gives p, A, q.
    const auto enter = [&](ZipFolder& folder) {
        for (std::uint32_t i = 0; i < folder.parts(); ++i)
            onPart(*folder.part(i));
        stack.push_back(Frame{&folder, 0});
    };
    enter(top);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // All children are done, so the walk goes back to the parent, whose own nextChild says
        // where to resume.
        if (frame.nextChild == frame.folder->folders()) {
            stack.pop_back();
            continue;
        }
        // nextChild must advance before enter() runs: its push_back may move the stack's storage
        // and leave `frame` dangling. `child` refers to the folder itself and stays valid.
        ZipFolder& child = *frame.folder->folder(frame.nextChild++);
        onFolder(child);
        enter(child);
    }
}

TreeTotals totalsOf(ZipFolder& top, const std::function<std::uint64_t(ZipPart&)>& sizeOf)
{
    TreeTotals totals;
    walkTree(
        top, [&](ZipFolder&) { ++totals.folders; },
        [&](ZipPart& part) {
            ++totals.parts;
            totals.bytes += sizeOf(part);
        });
    return totals;
}

TreeTotals totalsOf(ZipFolder& top)
{
    return totalsOf(top, [](ZipPart& part) { return part.size(); });
}

std::string totalsText(const TreeTotals& totals)
{
    return countOf(totals.parts, "part", "parts") + ", " + countOf(totals.folders, "folder", "folders") + ", " +
           countOf(totals.bytes, "byte", "bytes");
}

} // namespace velkarc
