// Adds disk files and directories to a folder of a package: a file becomes a
// part of the same name, a directory a folder with everything in it. What
// cannot be added is skipped and reported (see reportFailure), and the rest
// goes on: a file the system does not let us read, a name that cannot be a
// part name, and a file or directory whose name equals, without regard to
// case, that of one added before it into the same folder, or differs only in
// case from one the archive holds there: it would otherwise silently take
// its place. A file of the very same name as a part in the archive replaces
// it.
#pragma once

#include "DiskCalls.h"

#include <Velk/Serialization/ZipPackage.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

class DiskImporter
{
public:
    // `archivePath` names the archive being written, which is never added
    // to itself. Symbolic links are followed, as zip does, unless
    // `storeLinks`: then each becomes a part holding the link's target,
    // with the link's mode, as `zip --symlinks` stores it.
    DiskImporter(const std::string& archivePath, bool storeLinks);

    // Adds the file or directory at `path` to `target` under its last name;
    // for "." and "/" the directory's contents are added. Each part and
    // folder gets its file's modification time and mode.
    void add(ZipFolder& target, const std::string& path);

    // Whether anything was added, so that there is something to save.
    bool addedAnything() const { return !m_added.empty(); }

    // A file's identity (see disk::PathStatus).
    using FileId = std::pair<std::uint64_t, std::uint64_t>;

private:

    void addNode(ZipFolder& target, const std::string& path, const std::wstring& name, const disk::PathStatus& info,
                 bool named);
    void addFolder(ZipFolder& target, const std::string& path, const std::wstring& name, const disk::PathStatus& info);
    void addDirectoryContents(ZipFolder& target, const std::string& path, const disk::PathStatus& info);
    void addFile(ZipFolder& target, const std::string& path, const std::wstring& name, const disk::PathStatus& info);
    void addLink(ZipFolder& target, const std::string& path, const std::wstring& name, const disk::PathStatus& info);
    // Notes `part`, added from `path`, and gives it the file's time and mode.
    void added(ZipPart& part, const std::string& path, const disk::PathStatus& info);
    // The path's status, a link's own when links are stored; false with
    // errno on failure.
    bool statOf(const std::string& path, disk::PathStatus& info) const;
    // Raises OperationError when `existing`, the child `name` of `target`
    // that a disk file or directory at `path` would become, was added from
    // another one, or is the archive's own and bears the name in another
    // case; true when it was added from this very one, so there is nothing
    // to do.
    bool addedBefore(const ZipData* existing, const ZipFolder& target, const std::wstring& name, bool folder,
                     const std::string& path, const disk::PathStatus& info) const;

    struct Source
    {
        FileId id;
        std::string path;
    };

    bool m_storeLinks;
    std::optional<FileId> m_archive;   // the archive's identity, when it exists
    std::vector<FileId> m_directories; // the directories being walked, to stop at link loops
    std::map<const ZipData*, Source> m_added; // the nodes added so far, with the disk file of each
};

} // namespace velkarc
