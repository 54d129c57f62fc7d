/*
 * Flattens package trees into strings and lists that tests can compare. describeTree() and
 * allParts() walk with an explicit stack instead of recursion, so a deep tree doesn't use up the
 * call stack, and both push child folders in reverse so that the first child comes off first.
 * leftOutOf() collects a package's left-out entries, which describeLeftOut() turns into sorted
 * lines.
 */
#include "tests/package/TreeDescription.h"

#include "platform/os/VelkOS.h"
#include "src/foundations/ReplaceIndex.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace velk_test {

using Velk::Serialization::kNoReplaceIndex;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipLeftOutEntry;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;
using Velk::Serialization::ZipPartTestAccess;

namespace {

// The backslash is escaped too, so that a literal "\x00" in the content can't be mistaken for an
// escaped NUL. The bytes d, 0, d come out as d\x00d.
std::string escaped(const std::string& bytes)
{
    std::string out;
    // Read as unsigned char, because a negative char would reach snprintf as a negative int and
    // print more than two digits.
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the ending NUL.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        }
    }
    return out;
}

std::string replaceIndexText(std::uint16_t index)
{
    return index == kNoReplaceIndex ? std::string(" #none") : " #" + std::to_string(index);
}

} // namespace

std::string utf8(const wchar_t* text)
{
    // A null name appears in the comparison as text instead of being converted.
    return text != nullptr ? Velk::OS::toUtf8(text) : std::string("(null)");
}

std::string describeLeftOut(const std::vector<ZipLeftOutEntry>& leftOut)
{
    std::vector<std::string> lines;
    for (const ZipLeftOutEntry& entry : leftOut) {
        const char* kind = entry.reason == ZipLeftOutEntry::eSameNameAsKeptPart     ? " (part)\n"
                           : entry.reason == ZipLeftOutEntry::eSameNameAsKeptFolder ? " (folder)\n"
                                                                                    : " (unknown reason)\n";
        lines.push_back(utf8(entry.name.c_str()) + " -> " + utf8(entry.keptName.c_str()) + kind);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line;
    return out;
}

std::vector<ZipLeftOutEntry> leftOutOf(const ZipPackage& package)
{
    std::vector<ZipLeftOutEntry> leftOut;
    for (std::uint32_t i = 0; i < package.leftOutEntries(); ++i)
        leftOut.push_back(*package.leftOutEntry(i));
    // Past the end there is nothing.
    EXPECT_EQ(package.leftOutEntry(package.leftOutEntries()), nullptr);
    return leftOut;
}

std::vector<const ZipPart*> allParts(const ZipFolder& root)
{
    std::vector<const ZipPart*> parts;
    std::vector<const ZipFolder*> pending{&root};
    while (!pending.empty()) {
        const ZipFolder* folder = pending.back();
        pending.pop_back();
        for (std::uint32_t i = 0; i < folder->parts(); ++i)
            parts.push_back(folder->part(i));
        for (std::uint32_t i = folder->folders(); i > 0; --i)
            pending.push_back(folder->folder(i - 1));
    }
    return parts;
}

std::string describeTree(const ZipFolder& root, unsigned detail)
{
    std::string out;
    // Folders still to describe, with their depth; the next one is at the back.
    std::vector<std::pair<const ZipFolder*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        // Copied out, because pop_back() destroys the element.
        const auto [folder, depth] = pending.back();
        pending.pop_back();
        if (folder != &root) {
            // Only the root has depth 0, and it gets no line, so depth - 1 can't wrap. A top-level
            // folder has depth 1: no indent for its own line, two spaces for its parts.
            out += std::string(2 * (depth - 1), ' ') + "[" + utf8(folder->getName()) + "]";
            if (detail & kReplaceIndexes)
                out += replaceIndexText(ZipFolderTestAccess::replaceIndex(*folder));
            out += "\n";
        }
        for (std::uint32_t i = 0; i < folder->parts(); ++i) {
            const ZipPart& part = *folder->part(i);
            out += std::string(2 * depth, ' ') + utf8(part.getName());
            if (detail & kReplaceIndexes)
                out += replaceIndexText(ZipPartTestAccess::replaceIndex(part));
            if (detail & kContents)
                out += " = \"" + escaped(contentOf(part)) + "\"";
            out += "\n";
        }
        // Counting down to 1 and reading i - 1 keeps the unsigned index from wrapping when there
        // are no child folders.
        for (std::uint32_t i = folder->folders(); i > 0; --i)
            pending.emplace_back(folder->folder(i - 1), depth + 1);
    }
    return out;
}

} // namespace velk_test
