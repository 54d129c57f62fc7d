/*
 * Turns command-line text into names below a package root, walks the folder tree along them, and
 * turns nodes back into text for messages. parsePackagePath() yields the names that the lookups
 * follow, and lookUp() leaves all but the last name to lookUpFolder(). Writing goes through
 * folderForWriting() and partForWriting(), which test for a child of the other kind before they
 * create one. Their refusals get a readable path from namesOf(), which climbs from a node to the
 * root. Nothing is kept between calls, since all the state is in the tree passed in.
 */
#include "tools/velkarc/PackagePath.h"

#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/Utf8Text.h"

#include <algorithm>

namespace velkarc {

namespace {

bool isDelimiter(wchar_t c)
{
    return c == L'/' || c == ZipData::getDelimiterChar();
}

} // namespace

PackagePath parsePackagePath(const std::string& argument)
{
    const std::wstring text = wideArgument(argument, "path '" + argument + "'");
    PackagePath path;
    std::wstring name;
    // The added delimiter ends the last name, so nothing is left over after the loop. "a//b/"
    // becomes "a//b//" and gives "a", an empty name that is skipped, "b" and another empty one.
    for (const wchar_t c : text + L'/') {
        if (!isDelimiter(c)) {
            name.push_back(c);
            continue;
        }
        if (name == L"." || name == L"..")
            throw UsageError("path '" + argument + "': '" + printable(name) + "' is not a name inside a package");
        if (!name.empty())
            path.names.push_back(std::move(name));
        // A moved-from string has an unspecified value, so it is cleared before the next name is
        // gathered.
        name.clear();
    }
    // Tested on the text as given, without the delimiter added for the loop. Both "" and "/" name
    // the root, but only "/" sets folderOnly.
    path.folderOnly = !text.empty() && isDelimiter(text.back());
    return path;
}

ZipFolder* lookUpFolder(ZipFolder& root, const std::vector<std::wstring>& names)
{
    ZipFolder* folder = &root;
    for (const std::wstring& name : names) {
        folder = folder->getFolder(name.c_str());
        if (!folder)
            return nullptr;
    }
    return folder;
}

ResolvedNode lookUp(ZipFolder& root, const PackagePath& path)
{
    ResolvedNode node;
    if (path.names.empty()) {
        node.folder = &root;
        return node;
    }
    // The early return above ensures a last name, so end() - 1 is valid. For a single name this
    // list is empty and lookUpFolder() gives the root itself.
    const std::vector<std::wstring> parentNames(path.names.begin(), path.names.end() - 1);
    node.parent = lookUpFolder(root, parentNames);
    if (!node.parent)
        return node;
    const std::wstring& name = path.names.back();
    if (!path.folderOnly)
        node.part = node.parent->getPart(name.c_str());
    // Also reached for a folder-only path, where the part was not looked for and is still null.
    if (!node.part)
        node.folder = node.parent->getFolder(name.c_str());
    return node;
}

ZipFolder& folderForWriting(ZipFolder& parent, const std::wstring& name)
{
    if (parent.getPart(name.c_str()))
        throw OperationError(displayChildPath(parent, name, false) + " is a part, not a folder");
    return *parent.createFolder(name.c_str());
}

ZipPart& partForWriting(ZipFolder& parent, const std::wstring& name)
{
    if (parent.getFolder(name.c_str()))
        throw OperationError(displayChildPath(parent, name, true) + " is a folder, not a part");
    return *parent.createPart(name.c_str());
}

ZipFolder& makeFolders(ZipFolder& root, const std::vector<std::wstring>& names)
{
    ZipFolder* folder = &root;
    for (const std::wstring& name : names)
        folder = &folderForWriting(*folder, name);
    return *folder;
}

std::vector<std::wstring> namesOf(const ZipData& node)
{
    std::vector<std::wstring> names;
    // The root is the one node without a parent; it adds no name.
    for (const ZipData* at = &node; at->getParent(); at = at->getParent())
        names.emplace_back(at->getName());
    std::reverse(names.begin(), names.end());
    return names;
}

// "doc" and "a.txt" give 3 + 5 + 1 = 9, or 10 for a folder. The test for no names keeps the
// unsigned size() - 1 from wrapping around.
std::size_t entryNameLength(const std::vector<std::wstring>& names, bool folder)
{
    std::size_t length = folder ? 1 : 0;
    for (const std::wstring& name : names)
        length += name.size();
    return length + (names.empty() ? 0 : names.size() - 1);
}

// With no names and `folder` set the result is "/", which is how the root is shown.
std::string displayPath(const std::vector<std::wstring>& names, bool folder)
{
    std::wstring joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined.push_back(L'/');
        joined += names[i];
    }
    if (folder)
        joined.push_back(L'/');
    return printable(joined);
}

std::string displayPath(const ZipFolder& folder)
{
    return displayPath(namesOf(folder), true);
}

std::string displayPath(const ZipPart& part)
{
    return displayPath(namesOf(part), false);
}

std::string displayPath(std::wstring_view fullName)
{
    // The delimiter is one byte in UTF-8, never inside another character's.
    std::string path = printable(fullName);
    std::replace(path.begin(), path.end(), static_cast<char>(ZipData::getDelimiterChar()), '/');
    return path;
}

// The child need not exist, as its path is made from the parent's names and `name`.
std::string displayChildPath(const ZipFolder& parent, const std::wstring& name, bool folder)
{
    std::vector<std::wstring> names = namesOf(parent);
    names.push_back(name);
    return displayPath(names, folder);
}

} // namespace velkarc
