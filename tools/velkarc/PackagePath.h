// Paths inside a package as the command line writes them ('/' or '\'
// between names), lookups along them, and the paths of nodes for messages.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

struct PackagePath
{
    std::vector<std::wstring> names; // from below the root; empty for the root itself
    bool folderOnly = false;         // written with a trailing delimiter: a folder is meant
};

// Parses a command-line path. Empty names (doubled or leading delimiters)
// are skipped; '.' and '..' are refused with a UsageError, since a package
// has no current folder and no way up.
PackagePath parsePackagePath(const std::string& argument);

// What a path names: the part of that name unless the path is folder-only,
// otherwise the folder. `parent` is the folder that holds it (null for the
// root); `part` and `folder` are both null when nothing bears the name.
struct ResolvedNode
{
    ZipFolder* parent = nullptr;
    ZipFolder* folder = nullptr;
    ZipPart* part = nullptr;

    bool found() const { return folder || part; }
};
ResolvedNode lookUp(ZipFolder& root, const PackagePath& path);

// The folder at the end of `names`, or null.
ZipFolder* lookUpFolder(ZipFolder& root, const std::vector<std::wstring>& names);

// Child nodes for writing into. They refuse, with an OperationError, a name
// that the other kind of child already bears: an archive holding both `x`
// and `x/` cannot be extracted.
ZipFolder& folderForWriting(ZipFolder& parent, const std::wstring& name);
ZipPart& partForWriting(ZipFolder& parent, const std::wstring& name);
// The folders along `names`, made where missing (like mkdir -p).
ZipFolder& makeFolders(ZipFolder& root, const std::vector<std::wstring>& names);

// The names from below the root down to `node`.
std::vector<std::wstring> namesOf(const ZipData& node);

// The length, in wchar_t units, of the entry name a save writes for the node
// at `names`: the names joined by the delimiter, a folder's with one more.
std::size_t entryNameLength(const std::vector<std::wstring>& names, bool folder);

// A path for messages: names joined by '/', a folder's ending with '/'.
std::string displayPath(const std::vector<std::wstring>& names, bool folder);
std::string displayPath(const ZipFolder& folder);
std::string displayPath(const ZipPart& part);
// A full entry name (names joined by the package delimiter) as a path for
// messages, with '/' between the names.
std::string displayPath(std::wstring_view fullName);
// The path of a child named `name` of `parent`.
std::string displayChildPath(const ZipFolder& parent, const std::wstring& name, bool folder);

} // namespace velkarc
