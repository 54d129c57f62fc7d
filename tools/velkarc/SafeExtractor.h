// Writes folders and parts of a package into a directory, and never outside
// it. Package names come from the archive, so they are untrusted: a name
// that is empty, '.', '..', a drive ("C:") or holds '/' is refused, and so is
// a symbolic link met inside the directory, which is never followed. Every
// directory is made and entered relative to its parent's descriptor, so no
// path is resolved again after it was checked.
#pragma once

#include "FileDescriptor.h"

#include <Velk/Serialization/ZipPackage.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

class SafeExtractor
{
public:
    // `directory` is the user's own: it is made when missing, and followed
    // when it is itself a symbolic link. Raises OperationError when it
    // cannot be opened.
    explicit SafeExtractor(const std::string& directory);

    // Writes the folder with its whole subtree (the root: everything), or
    // the part, at its package path below the directory. Refused names and
    // failures are reported to standard error as they are met and counted.
    void extractFolder(ZipFolder& folder);
    void extractPart(ZipPart& part);

    std::uint64_t partsWritten() const { return m_partsWritten; }
    std::uint64_t foldersWritten() const { return m_foldersWritten; }
    std::uint64_t refusals() const { return m_refusals; }
    std::uint64_t failures() const { return m_failures; }

private:
    // Why a node was not written.
    struct Obstacle
    {
        std::string reason;
        bool refused; // an unsafe name or a symbolic link, not a file-system error
    };

    // Refuses an unsafe name; `depth` is its place in its path, 0 for the
    // first. Otherwise gives the name to use on disk.
    static std::optional<Obstacle> checkName(const std::wstring& name, std::size_t depth, std::string& diskName);
    // Descends from the directory through the directories along `names`,
    // making them when missing.
    std::optional<Obstacle> descend(const std::vector<std::wstring>& names, FileDescriptor& entered);
    std::optional<Obstacle> enterDirectory(int parent, const std::wstring& name, std::size_t depth,
                                           FileDescriptor& entered);
    std::optional<Obstacle> writeFile(int directory, const std::wstring& name, std::size_t depth, ZipPart& part);
    void writeContents(ZipFolder& folder, const FileDescriptor& directory, std::size_t depth);

    void report(const std::string& path, const Obstacle& obstacle);
    // Reports every part below `folder`, or the folder itself when it holds none.
    void reportSubtree(ZipFolder& folder, const Obstacle& obstacle);

    std::string m_directory;
    FileDescriptor m_top;
    std::uint64_t m_partsWritten = 0;
    std::uint64_t m_foldersWritten = 0;
    std::uint64_t m_refusals = 0;
    std::uint64_t m_failures = 0;
};

} // namespace velkarc
