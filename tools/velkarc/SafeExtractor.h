// Writes folders and parts of a package into a directory, and never outside
// it. Package names come from the archive, so they are untrusted: a name
// that is empty, '.', '..', a drive ("C:") or holds '/' is refused, and so is
// a symbolic link met inside the directory, which is never followed, and a
// path longer than the system lets a path be (PATH_MAX). On Windows names
// must also pass its own rules (WindowsNames.h), and a second entry whose
// file name differs from an earlier one's only in case is refused. Every
// directory is made and entered relative to its parent's descriptor, so no
// path is resolved again after it was checked.
//
// Each file and each directory that an entry names gets the entry's
// modification time and permission bits (never set-user-ID, set-group-ID
// or sticky); a directory's once everything in it is written (not on
// Windows). A symbolic
// link entry becomes a file holding its target, or with `symlinks` a link,
// when the target is relative and stays inside the directory.
#pragma once

#include "CatalogView.h"
#include "FileDescriptor.h"
#include "Progress.h"

#include <cstdint>
#include <optional>
#include <set>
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
    // cannot be opened. The bytes come from `view`; `progress` counts them.
    SafeExtractor(const CatalogView& view, const std::string& directory, bool symlinks, Progress& progress);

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

    // Where a name goes on disk: its place in its package path, 0 for the
    // first, and the length in bytes of the path of the directory it goes
    // into, counted from the user's directory as given.
    struct Place
    {
        std::size_t depth = 0;
        std::size_t pathBytes = 0;

        // The place of the names inside the directory `diskName` made here.
        Place inside(const std::string& diskName) const { return Place{depth + 1, pathBytes + 1 + diskName.size()}; }
    };

    // Refuses an unsafe name, and a name whose path would be longer than
    // the system lets a path be. Otherwise gives the name to use on disk.
    static std::optional<Obstacle> checkName(const std::wstring& name, const Place& place, std::string& diskName);
    // Descends from the directory through the directories along `names`,
    // making them when missing; `inside` is then the place of the names in
    // the last of them.
    std::optional<Obstacle> descend(const std::vector<std::wstring>& names, FileDescriptor& entered, Place& inside);
    std::optional<Obstacle> enterDirectory(int parent, const std::wstring& name, const Place& place,
                                           FileDescriptor& entered, Place& inside);
    std::optional<Obstacle> writeFile(int directory, const std::wstring& name, const Place& place, ZipPart& part);
    // The part's data into the new file `file`; removes it when the data
    // does not read.
    std::optional<Obstacle> writeData(int directory, const std::string& diskName, FileDescriptor file,
                                      ZipPart& part);
    // A symbolic link entry as a link, when its target stays inside.
    std::optional<Obstacle> writeLink(int directory, const std::string& diskName, const Place& place,
                                      ZipPart& part);
    // The entry's time and permissions on a directory whose contents are
    // all written.
    void finishDirectory(const ZipFolder& folder, int directory) const;
    // The parts of `folder`, into its `directory`.
    void writeParts(ZipFolder& folder, int directory, const Place& place);
    // The whole subtree of `top` into its `directory`, walked with a stack
    // of its own so that any depth of tree is followed.
    void writeContents(ZipFolder& top, FileDescriptor directory, const Place& place);
    // The place of the names directly in the user's directory.
    Place topPlace() const { return Place{0, m_directory.size()}; }

    void report(const std::string& path, const Obstacle& obstacle);
    // Counts, and with -v names, a part written.
    void written(const ZipPart& part);
    // Reports every part below `folder`, or the folder itself when it holds none.
    void reportSubtree(ZipFolder& folder, const Obstacle& obstacle);

    const CatalogView& m_view;
    std::string m_directory;
    bool m_symlinks;
    Progress& m_progress;
    FileDescriptor m_top;
    std::uint64_t m_partsWritten = 0;
    std::uint64_t m_foldersWritten = 0;
    std::uint64_t m_refusals = 0;
    std::uint64_t m_failures = 0;
    // The case-folded keys of the files written (see disk::caseFoldedKey).
    std::set<std::string> m_claimedFiles;
};

} // namespace velkarc
