// tree, ls, cat and test: commands that read an archive and change nothing.
#include "Commands.h"
#include "Output.h"
#include "PackageFile.h"
#include "PackagePath.h"
#include "PartBytes.h"
#include "PathSelection.h"
#include "SortedChildren.h"
#include "ToolError.h"
#include "TreeWalk.h"
#include "Utf8Text.h"

#include <cinttypes>
#include <cstdio>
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
void drawTree(ZipFolder& top)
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
            writeOut(branch + printable(part.getName()) + " (" + bytesText(part.size()) + ")\n");
        }
    }
}

std::string listLine(char kind, std::uint64_t size, const std::string& crc, const std::string& name, bool details)
{
    if (!details)
        return name + "\n";
    char columns[64];
    std::snprintf(columns, sizeof columns, "%c %14" PRIu64 " %8s  ", kind, size, crc.c_str());
    return columns + name + "\n";
}

// The line of a folder or a part; `name` is as the line shows it.
std::string nodeLine(const ResolvedNode& node, const std::string& name, bool details)
{
    if (node.folder)
        return listLine('d', details ? totalsOf(*node.folder).bytes : 0, "-", name, details);
    char crc[9] = "";
    if (details)
        std::snprintf(crc, sizeof crc, "%08" PRIx32, partCrc32(*node.part));
    return listLine('-', node.part->size(), crc, name, details);
}

// The line of a node under its full path.
std::string fullPathLine(const ResolvedNode& node, bool details)
{
    return nodeLine(node, node.folder ? displayPath(*node.folder) : displayPath(*node.part), details);
}

// The folders, then the parts, in `folder`, under their own names.
void listContents(ZipFolder& folder, bool details)
{
    for (ZipFolder* child : sortedFolders(folder))
        writeOut(nodeLine(ResolvedNode{&folder, child, nullptr}, printable(child->getName()) + "/", details));
    for (ZipPart* part : sortedParts(folder))
        writeOut(nodeLine(ResolvedNode{&folder, nullptr, part}, printable(part->getName()), details));
}

// Everything below `folder`, under full paths.
void listBelow(ZipFolder& folder, bool details)
{
    for (const ResolvedNode& node : matchPattern(folder, PackagePath{{L"**"}, false}))
        writeOut(fullPathLine(node, details));
}

// What one ls operand names: a folder's contents, a part, or the matches of
// a pattern under their full paths.
void listOperand(const PackageFile& file, const std::string& operand, bool details, bool recursive)
{
    const std::vector<ResolvedNode> nodes = selectNodes(file.root(), operand);
    if (nodes.empty()) {
        reportFailure(file.name() + ": " + nothingSelected(operand));
        return;
    }
    const bool named = nodes.size() == 1 && lookUp(file.root(), parsePackagePath(operand)).found();
    if (!named) {
        for (const ResolvedNode& node : nodes)
            writeOut(fullPathLine(node, details));
    } else if (nodes.front().part) {
        const ZipPart& part = *nodes.front().part;
        writeOut(nodeLine(nodes.front(), recursive ? displayPath(part) : printable(part.getName()), details));
    } else if (recursive) {
        listBelow(*nodes.front().folder, details);
    } else {
        listContents(*nodes.front().folder, details);
    }
}

} // namespace

int runTree(const Arguments& arguments)
{
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    writeOut(file.path() + "\n");
    drawTree(file.root());
    writeOut(totalsText(totalsOf(file.root())) + "\n");
    return eExitSuccess;
}

int runList(const Arguments& arguments)
{
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    // The listing shows the package's tree; what it leaves out is named.
    for (const std::string& description : file.leftOut())
        reportProblem(file.name() + ": left out " + description);
    const bool details = arguments.has("--long");
    const bool recursive = arguments.has("--recursive");
    if (arguments.operands.size() == 1) {
        listOperand(file, "", details, recursive);
        return eExitSuccess;
    }
    for (std::size_t i = 1; i < arguments.operands.size(); ++i)
        listOperand(file, arguments.operands[i], details, recursive);
    return eExitSuccess;
}

int runCat(const Arguments& arguments)
{
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    const auto toOutput = [](const char* bytes, std::size_t count) { writeOut(bytes, count); };
    for (std::size_t i = 1; i < arguments.operands.size(); ++i) {
        const std::string& operand = arguments.operands[i];
        const std::vector<ResolvedNode> nodes = selectNodes(file.root(), operand);
        bool anyPart = false;
        for (const ResolvedNode& node : nodes) {
            if (node.part) {
                readPartBytes(*node.part, toOutput);
                anyPart = true;
            }
        }
        if (nodes.empty())
            reportFailure(file.name() + ": " + nothingSelected(operand));
        else if (!anyPart)
            reportFailure(file.name() + ": '" + operand + "' " +
                          (lookUp(file.root(), parsePackagePath(operand)).found() ? "is a folder, not a part"
                                                                                  : "matches only folders"));
    }
    return eExitSuccess;
}

int runTest(const Arguments& arguments)
{
    // Opening reads every entry and checks its size and CRC-32; a failure
    // names the entry and the cause.
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    const std::vector<std::string> leftOut = file.leftOut();
    for (const std::string& description : leftOut)
        reportFailure(file.name() + ": left out " + description);
    const std::string totals = totalsText(totalsOf(file.root()));
    if (leftOut.empty()) {
        writeSummary(file.name() + ": OK: " + totals);
        return eExitSuccess;
    }
    writeSummary(file.name() + ": FAILED: " + countOf(leftOut.size(), "entry", "entries") +
                 " left out; the package holds " + totals);
    return eExitFailure;
}

} // namespace velkarc
