// tree, ls, cat and test: commands that read an archive and change nothing.
#include "Commands.h"
#include "Output.h"
#include "PackageFile.h"
#include "PackagePath.h"
#include "PartBytes.h"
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
// its own contents. An explicit stack, one frame per folder on the way down,
// follows trees of any depth.
void drawTree(ZipFolder& top)
{
    struct Frame
    {
        ZipFolder* folder;
        std::uint32_t nextLine;
    };
    std::vector<Frame> stack{Frame{&top, 0}};
    std::vector<bool> lastAbove; // one flag for each frame but the first
    while (!stack.empty()) {
        Frame& frame = stack.back();
        ZipFolder& folder = *frame.folder;
        const std::uint32_t folders = folder.folders();
        const std::uint32_t count = folders + folder.parts();
        if (frame.nextLine == count) {
            stack.pop_back();
            if (!stack.empty())
                lastAbove.pop_back();
            continue;
        }
        const std::uint32_t i = frame.nextLine++;
        const bool last = i + 1 == count;
        const std::string branch = indentOf(lastAbove) + (last ? "└── " : "├── ");
        if (i < folders) {
            ZipFolder& child = *folder.folder(i);
            writeOut(branch + printable(child.getName()) + "/\n");
            stack.push_back(Frame{&child, 0});
            lastAbove.push_back(last);
        } else {
            ZipPart& part = *folder.part(i - folders);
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

std::string folderLine(ZipFolder& folder, bool details)
{
    return listLine('d', details ? totalsOf(folder).bytes : 0, "-", printable(folder.getName()) + "/", details);
}

std::string partLine(ZipPart& part, bool details)
{
    char crc[9] = "";
    if (details)
        std::snprintf(crc, sizeof crc, "%08" PRIx32, partCrc32(part));
    return listLine('-', part.size(), crc, printable(part.getName()), details);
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
    const bool details = arguments.has("--long");
    const std::string folderArgument = arguments.operands.size() > 1 ? arguments.operands[1] : "";
    const ResolvedNode node = lookUp(file.root(), parsePackagePath(folderArgument));
    if (node.part) {
        writeOut(partLine(*node.part, details));
        return eExitSuccess;
    }
    if (!node.folder)
        throw OperationError(file.path() + ": no folder or part '" + folderArgument + "'");
    ZipFolder& folder = *node.folder;
    for (std::uint32_t i = 0; i < folder.folders(); ++i)
        writeOut(folderLine(*folder.folder(i), details));
    for (std::uint32_t i = 0; i < folder.parts(); ++i)
        writeOut(partLine(*folder.part(i), details));
    return eExitSuccess;
}

int runCat(const Arguments& arguments)
{
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    for (std::size_t i = 1; i < arguments.operands.size(); ++i) {
        const std::string& argument = arguments.operands[i];
        const ResolvedNode node = lookUp(file.root(), parsePackagePath(argument));
        if (!node.part) {
            throw OperationError(file.path() + ": '" + argument + "' " +
                                 (node.folder ? "is a folder, not a part" : "is not in the archive"));
        }
        readPartBytes(*node.part, [](const char* bytes, std::size_t count) { writeOut(bytes, count); });
    }
    return eExitSuccess;
}

int runTest(const Arguments& arguments)
{
    // Opening reads every entry and checks its size and CRC-32; a failure
    // names the entry and the cause.
    const PackageFile file = PackageFile::open(arguments.operands[0]);
    writeOut(file.path() + ": OK: " + totalsText(totalsOf(file.root())) + "\n");
    return eExitSuccess;
}

} // namespace velkarc
