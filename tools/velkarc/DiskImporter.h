// Adds disk files and directories to an edited archive, under a folder of
// it: a file becomes a file entry of the same name, a directory a directory
// entry with everything in it. Names are exact: a file of the very same
// name as an entry replaces it, one whose name differs in case is another
// entry, as in every ZIP tool. What cannot be added is skipped and reported
// (see reportFailure), and the rest goes on: a file the system does not let
// us read, a name that cannot be an entry name, a file where the archive
// has a folder of that name or a directory where it has a file, and a file
// or directory of the same name as one added before it from elsewhere.
#pragma once

#include "tools/velkarc/DiskCalls.h"
#include "tools/velkarc/EditedArchive.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkarc {

class DiskImporter
{
public:
    // The archive is never added to itself. Symbolic links are followed,
    // as zip does, unless `storeLinks`: then each becomes a file entry
    // holding the link's target, with the link's mode, as `zip --symlinks`
    // stores it.
    DiskImporter(EditedArchive& archive, bool storeLinks);

    // Adds the file or directory at `path` into the folder `into` (names
    // from the root) under its last name; for "." and "/" the directory's
    // contents are added. Each entry gets its file's modification time and
    // mode.
    void add(const std::vector<std::wstring>& into, const std::string& path);

    // Whether anything was added, so that there is something to save.
    bool addedAnything() const { return !m_added.empty(); }

    // A file's identity (see disk::PathStatus).
    using FileId = std::pair<std::uint64_t, std::uint64_t>;

private:
    void addNode(const std::vector<std::wstring>& into, const std::string& path, const std::wstring& name,
                 const disk::PathStatus& info, bool named);
    void addFolder(const std::vector<std::wstring>& names, const std::string& path, const disk::PathStatus& info);
    void addDirectoryContents(const std::vector<std::wstring>& folder, const std::string& path,
                              const disk::PathStatus& info);
    void addFile(const std::vector<std::wstring>& names, const std::string& path, const disk::PathStatus& info);
    // Notes the file entry `entryName`, added from `path`, and names it.
    void added(const std::wstring& entryName, const std::vector<std::wstring>& names, const std::string& path,
               const disk::PathStatus& info);
    // The path's status, a link's own when links are stored; false with
    // errno on failure.
    bool statOf(const std::string& path, disk::PathStatus& info) const;
    // Raises OperationError when the entry `entryName` was added from
    // another file; true when it was added from this very one, so there is
    // nothing to do.
    bool addedBefore(const std::wstring& entryName, const std::vector<std::wstring>& names, bool folder,
                     const std::string& path, const disk::PathStatus& info) const;

    struct Source
    {
        FileId id;
        std::string path;
    };

    EditedArchive& m_archive;
    bool m_storeLinks;
    std::optional<FileId> m_archiveId;  // the archive's identity, when it exists
    std::vector<FileId> m_directories;  // the directories being walked, to stop at link loops
    std::map<std::wstring, Source> m_added; // the entries added so far, with the disk file of each
};

} // namespace velkarc
