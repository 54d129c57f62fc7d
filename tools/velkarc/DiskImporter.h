// Adds disk files and directories to a folder of a package: a file becomes a
// part of the same name, a directory a folder with everything in it.
#pragma once

#include "DiskCalls.h"

#include <Velk/Serialization/ZipPackage.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipFolder;

class DiskImporter
{
public:
    // `archivePath` names the archive being written, which is never added
    // to itself.
    explicit DiskImporter(const std::string& archivePath);

    // Adds the file or directory at `path` to `target` under its last name;
    // for "." and "/" the directory's contents are added. Symbolic links are
    // followed. Raises OperationError for what cannot be read or named.
    void add(ZipFolder& target, const std::string& path);

    // A file's identity (see disk::PathStatus).
    using FileId = std::pair<std::uint64_t, std::uint64_t>;

private:

    void addNode(ZipFolder& target, const std::string& path, const std::wstring& name,
                 const disk::PathStatus& info, bool named);
    void addDirectoryContents(ZipFolder& target, const std::string& path, const disk::PathStatus& info);
    void addFile(ZipFolder& target, const std::string& path, const std::wstring& name);

    std::optional<FileId> m_archive;   // the archive's identity, when it exists
    std::vector<FileId> m_directories; // the directories being walked, to stop at link loops
};

} // namespace velkarc
