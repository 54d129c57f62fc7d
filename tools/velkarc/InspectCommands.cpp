// tree, ls, cat and test: commands that read an archive and change nothing.
// They look at it through the catalog, so nothing is loaded or inflated to
// list it, and an entry that cannot be read concerns that entry alone.
#include "tools/velkarc/CatalogView.h"
#include "tools/velkarc/Commands.h"
#include "tools/velkarc/EntryDetails.h"
#include "tools/velkarc/Interruption.h"
#include "tools/velkarc/ListingOrder.h"
#include "tools/velkarc/Output.h"
#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/PathSelection.h"
#include "tools/velkarc/Progress.h"
#include "tools/velkarc/SortedChildren.h"
#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/TreeWalk.h"
#include "tools/velkarc/Utf8Text.h"

#include <optional>
#include <vector>

namespace velkarc {

namespace {

std::string bytesText(std::uint64_t bytes)
{
    return countOf(bytes, "byte", "bytes");
}

// Lines deeper than this many levels show their level's number in place of
// the drawn indentation, which would otherwise make the output grow with the
// square of the depth.
constexpr std::size_t kDrawnLevels = 64;

// What goes in front of a line's branch; `lastAbove` says, for each folder
// the line is in, whether that folder was the last line of its own folder.
std::string indentOf(const std::vector<bool>& lastAbove)
{
    if (lastAbove.size() >= kDrawnLevels)
        return "(level " + std::to_string(lastAbove.size() + 1) + ") ";
    std::string indent;
    for (const bool last : lastAbove)
        indent += last ? "    " : "│   ";
    return indent;
}

// Draws the folders, then the parts, of `top`, each child folder followed by
// its own contents, in listing order. An explicit stack, one frame per
// folder on the way down, follows trees of any depth.
void drawTree(const CatalogView& view, ZipFolder& top)
{
    struct Frame
    {
        std::vector<ZipFolder*> folders;
        std::vector<ZipPart*> parts;
        std::size_t nextLine;
    };
    const auto frameOf = [](ZipFolder& folder) { return Frame{sortedFolders(folder), sortedParts(folder), 0}; };
    std::vector<Frame> stack;
    stack.push_back(frameOf(top));
    std::vector<bool> lastAbove; // one flag for each frame but the first
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const std::size_t count = frame.folders.size() + frame.parts.size();
        if (frame.nextLine == count) {
            stack.pop_back();
            if (!stack.empty())
                lastAbove.pop_back();
            continue;
        }
        const std::size_t i = frame.nextLine++;
        const bool last = i + 1 == count;
        const std::string branch = indentOf(lastAbove) + (last ? "└── " : "├── ");
        if (i < frame.folders.size()) {
            ZipFolder& child = *frame.folders[i];
            writeOut(branch + printable(child.getName()) + "/\n");
            stack.push_back(frameOf(child));
            lastAbove.push_back(last);
        } else {
            ZipPart& part = *frame.parts[i - frame.folders.size()];
            writeOut(branch + printable(part.getName()) + " (" + bytesText(view.sizeOf(part)) + ")\n");
        }
    }
}

struct Listing
{
    const CatalogView& view;
    bool details;
    bool recursive;

    // The buffer each line is made in, reused.
    std::string& line;

    // The line of a folder or a part; `name` is as the line shows it.
    void write(const ResolvedNode& node, std::string_view name) const
    {
        line.clear();
        if (details)
            appendDetailsLine(line, view, node, name);
        else
            line += name;
        line += '\n';
        writeOut(line);
    }
    // The line of a node under its full path.
    void writeFullPath(const ResolvedNode& node) const
    {
        write(node, view.pathOf(node));
    }
    // The folders, then the parts, in `folder`, under their own names.
    void writeContents(ZipFolder& folder) const
    {
        for (ZipFolder* child : sortedFolders(folder))
            write(ResolvedNode{&folder, child, nullptr}, printable(child->getName()) + "/");
        for (ZipPart* part : sortedParts(folder))
            write(ResolvedNode{&folder, nullptr, part}, printable(part->getName()));
    }
    // What one operand names: a folder's contents (with -r everything
    // below it, under full paths), a part, or the matches of a pattern
    // under their full paths.
    void writeOperand(const std::string& operand) const
    {
        const std::vector<ResolvedNode> nodes = selectNodes(view.root(), operand, CaseRule::eExact);
        if (nodes.empty()) {
            reportFailure(view.name() + ": " + nothingSelected(view.root(), operand));
            return;
        }
        const bool named = nodes.size() == 1 && lookUpExactly(view.root(), parsePackagePath(operand)).found();
        if (!named) {
            for (const ResolvedNode& node : nodes)
                writeFullPath(node);
        } else if (nodes.front().part) {
            const ZipPart& part = *nodes.front().part;
            write(nodes.front(), recursive ? view.pathOf(nodes.front()) : printable(part.getName()));
        } else if (recursive) {
            for (const ResolvedNode& node : matchPattern(*nodes.front().folder, PackagePath{{L"**"}, false}, CaseRule::eExact))
                writeFullPath(node);
        } else {
            writeContents(*nodes.front().folder);
        }
    }
};

} // namespace

int runTree(const Arguments& arguments)
{
    const CatalogView view = CatalogView::open(arguments.operands[0]);
    view.reportDirectoryFaults();
    view.reportUnplaced(false);
    writeOut(arguments.operands[0] + "\n");
    drawTree(view, view.root());
    writeOut(totalsText(view.totalsOf(view.root())) + "\n");
    return eExitSuccess;
}

int runList(const Arguments& arguments)
{
    const CatalogView view = CatalogView::open(
        arguments.operands[0], arguments.has("--recover") ? Recovery::eWanted : Recovery::eOffered);
    // The listing shows every entry under its exact name; entries whose
    // names have no place in a tree, and entries the directory already
    // shows to be unreadable, are named.
    view.reportDirectoryFaults();
    std::string line;
    const Listing listing{view, arguments.has("--long"), arguments.has("--recursive"), line};
    // The whole archive's paths need no tree (every entry has its place in
    // one): they stream from an index of the entries in listing order.
    if (arguments.operands.size() == 1 && listing.recursive && !listing.details) {
        forEachPathInListingOrder(view, [&](const std::string& path) {
            line = path;
            line += '\n';
            writeOut(line);
        });
        return eExitSuccess;
    }
    view.reportUnplaced(false);
    if (arguments.operands.size() == 1)
        listing.writeOperand("");
    for (std::size_t i = 1; i < arguments.operands.size(); ++i)
        listing.writeOperand(arguments.operands[i]);
    return eExitSuccess;
}

int runCat(const Arguments& arguments)
{
    const InterruptScope interrupts;
    const CatalogView view = CatalogView::open(arguments.operands[0]);
    // An exact name of one file entry is found by one pass over the
    // entries; anything else is looked up in the tree.
    std::vector<std::uint64_t> parts;
    for (std::size_t i = 1; i < arguments.operands.size(); ++i) {
        const std::string& operand = arguments.operands[i];
        if (const std::optional<std::uint64_t> index = view.fileEntryNamed(parsePackagePath(operand))) {
            parts.push_back(*index);
            continue;
        }
        const std::vector<ResolvedNode> nodes = selectNodes(view.root(), operand, CaseRule::eExact);
        const std::size_t before = parts.size();
        for (const ResolvedNode& node : nodes) {
            if (node.part)
                parts.push_back(view.indexOf(*node.part));
        }
        if (nodes.empty())
            reportFailure(view.name() + ": " + nothingSelected(view.root(), operand));
        else if (parts.size() == before)
            reportFailure(view.name() + ": '" + operand + "' " +
                          (lookUpExactly(view.root(), parsePackagePath(operand)).found() ? "is a folder, not a part"
                                                                                  : "matches only folders"));
    }
    std::uint64_t bytes = 0;
    for (const std::uint64_t index : parts)
        bytes += view.entry(index).size;
    Progress progress(parts.size(), bytes);
    for (const std::uint64_t index : parts) {
        std::string fault;
        const bool read = view.read(
            index,
            [&](const unsigned char* data, std::size_t size) {
                writeOut(reinterpret_cast<const char*>(data), size);
                progress.addBytes(size);
                return !interruptRequested();
            },
            fault);
        if (!read) {
            stopIfInterrupted(view.name());
            reportFailure(view.name() + ": " + fault);
        }
        progress.entryDone();
    }
    return eExitSuccess;
}

int runTest(const Arguments& arguments)
{
    // Every entry is read, one at a time, and its size and CRC-32 checked;
    // each that fails is named with the cause, and the others go on. Names
    // that differ only in case are sound in an archive; a package would
    // keep one of each, which a note says. Every entry has its place in
    // the tree, so the totals are counted from the entries, without it.
    const InterruptScope interrupts;
    const CatalogView view = CatalogView::open(
        arguments.operands[0], arguments.has("--recover") ? Recovery::eWanted : Recovery::eOffered);
    for (const std::string& description : view.leftOutByPackage())
        reportProblem(view.name() + ": note: a package opened from it would leave out " + description);
    std::uint64_t failed = 0;
    {
        Progress progress(view.entries(), view.entryBytes());
        for (std::uint64_t i = 0; i < view.entries(); ++i) {
            std::string fault;
            const auto count = [&](const unsigned char*, std::size_t size) {
                progress.addBytes(size);
                return !interruptRequested();
            };
            if (!view.read(i, count, fault)) {
                stopIfInterrupted(view.name());
                reportFailure(view.name() + ": " + fault);
                ++failed;
            }
            progress.entryDone();
        }
    }
    const std::string totals = totalsText(view.archiveTotals());
    if (failed == 0 && !view.recovered()) {
        writeSummary(view.name() + ": OK: " + totals);
        return eExitSuccess;
    }
    std::vector<std::string> causes;
    if (view.recovered())
        causes.push_back("the end records are missing or broken, " + countOf(view.entries(), "entry", "entries") +
                         " recovered from the local headers" +
                         (view.unrecovered() > 0 ? " and " + countOf(view.unrecovered(), "stretch", "stretches") +
                                                       " of the file not read"
                                                 : ""));
    if (failed > 0)
        causes.push_back(countOf(failed, "entry", "entries") + " of " + std::to_string(view.entries()) +
                         " did not read");
    std::string summary = view.name() + ": FAILED: ";
    for (std::size_t i = 0; i < causes.size(); ++i)
        summary += (i > 0 ? ", " : "") + causes[i];
    writeSummary(summary + "; the tree holds " + totals);
    return eExitFailure;
}

} // namespace velkarc
