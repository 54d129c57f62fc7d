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
// Each file is written under a temporary name in its directory and renamed
// to its own name only once its data has read whole with the right size
// and CRC-32: an entry that fails leaves the file that was there as it was.
// Each file and each directory that an entry names gets the entry's
// modification time and permission bits (never set-user-ID, set-group-ID
// or sticky); a directory's once everything in it is written (not on
// Windows). A symbolic link entry becomes a file holding its target, or
// with `symlinks` a link: links are made last, after every file and
// directory, so that nothing is ever written through one, and each only
// when its target, followed on disk as it then stands, stays inside the
// directory (LinkTargetCheck.h).
#pragma once

#include "tools/velkarc/CatalogView.h"
#include "tools/velkarc/FileDescriptor.h"
#include "tools/velkarc/Progress.h"
#include "tools/velkarc/StagedEntry.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

// What extraction does with a file that is already where an entry goes.
enum class ExistingFiles
{
    replace,     // replaces it
    keep,        // leaves it (unzip -n, bsdtar -k)
    replaceOlder // replaces it only when it is older than the entry (unzip -u)
};

struct ExtractOptions
{
    bool symlinks = false;
    ExistingFiles existing = ExistingFiles::replace;
};

class SafeExtractor
{
public:
    // `directory` is the user's own: it is made when missing, and followed
    // when it is itself a symbolic link. Raises OperationError when it
    // cannot be opened. The bytes come from `view`; `progress` counts them.
    SafeExtractor(const CatalogView& view, const std::string& directory, const ExtractOptions& options,
                  Progress& progress);

    // Writes the folder with its whole subtree (the root: everything), or
    // the part, at its package path below the directory. Refused names and
    // failures are reported to standard error as they are met and counted.
    // Symbolic links wait for makeLinks().
    void extractFolder(ZipFolder& folder);
    void extractPart(ZipPart& part);
    // Makes the symbolic links that the calls above met, once everything
    // else is written; then the directories that hold them get their times
    // and permissions.
    void makeLinks();

    std::uint64_t partsWritten() const { return m_partsWritten; }
    std::uint64_t foldersWritten() const { return m_foldersWritten; }
    // Parts not written because a file was there (see ExistingFiles).
    std::uint64_t partsKept() const { return m_partsKept; }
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

    // What became of a part that met no obstacle.
    enum class Outcome
    {
        written,
        kept,   // a file was there and stays
        waiting // a symbolic link, for makeLinks()
    };

    // An open directory below the user's, with the names that lead to it
    // and the place of the names in each directory along them.
    struct Cursor
    {
        FileDescriptor at;
        std::vector<std::wstring> names;
        std::vector<Place> places; // one more than names: the top's first
    };

    // The symbolic links of one folder that wait for makeLinks(), with
    // their names on disk.
    struct WaitingLinks
    {
        ZipFolder* folder;
        std::vector<std::pair<ZipPart*, std::string>> links;
        // Whether the folder's own time and permissions wait for them.
        bool finishFolder = false;
    };

    // Refuses an unsafe name, and a name whose path would be longer than
    // the system lets a path be. Otherwise gives the name to use on disk.
    static std::optional<Obstacle> checkName(const std::wstring& name, const Place& place, std::string& diskName);
    // Descends from the directory through the directories along `names`,
    // making them when missing; `inside` is then the place of the names in
    // the last of them.
    std::optional<Obstacle> descend(const std::vector<std::wstring>& names, FileDescriptor& entered, Place& inside);
    // Moves `cursor` to the directory along `names`, through the nearest
    // directory the two paths share (from the top when it holds none).
    std::optional<Obstacle> moveTo(const std::vector<std::wstring>& names, Cursor& cursor);
    std::optional<Obstacle> enterDirectory(int parent, const std::wstring& name, const Place& place,
                                           FileDescriptor& entered, Place& inside);
    std::optional<Obstacle> writeFile(int directory, const std::wstring& name, const Place& place, ZipPart& part,
                                      Outcome& outcome);
    // Whether what is at `diskName` now stays (`keep`) or is replaced by
    // the part; an obstacle when a link or a directory is in the way.
    std::optional<Obstacle> checkExisting(int directory, const std::string& diskName, const ZipPart& part,
                                          bool& keep) const;
    // The part's data into a temporary file, renamed to `diskName` once
    // it has read whole and matched its CRC-32.
    std::optional<Obstacle> writeData(int directory, const std::string& diskName, ZipPart& part, Outcome& outcome);
    // A symbolic link entry as a link, when its target stays inside.
    std::optional<Obstacle> writeLink(int directory, const std::string& diskName, const Place& place,
                                      ZipPart& part, Outcome& outcome);
    // Moves what `staged` made to `diskName`: over what is there, or,
    // when files are kept, only if nothing is (else the part is kept).
    std::optional<Obstacle> commit(int directory, StagedEntry& staged, const std::string& diskName,
                                   Outcome& outcome);
    // The entry's time and permissions on a directory whose contents are
    // all written.
    void finishDirectory(const ZipFolder& folder, int directory) const;
    // finishDirectory(), unless the folder's links are still to be made.
    void finishUnlessLinksWait(ZipFolder& folder, int directory);
    // The parts of `folder`, into its `directory`.
    void writeParts(ZipFolder& folder, int directory, const Place& place);
    // The whole subtree of `top` into its `directory`, walked with a stack
    // of its own so that any depth of tree is followed.
    void writeContents(ZipFolder& top, FileDescriptor directory, const Place& place);
    // The place of the names directly in the user's directory.
    Place topPlace() const { return Place{0, m_directory.size()}; }

    void report(const std::string& path, const Obstacle& obstacle);
    // Reports the obstacle, or counts (and with -v names) what became of
    // the part.
    void settle(const ZipPart& part, const std::optional<Obstacle>& obstacle, Outcome outcome);
    // Reports every part below `folder`, or the folder itself when it holds none.
    void reportSubtree(ZipFolder& folder, const Obstacle& obstacle);

    const CatalogView& m_view;
    std::string m_directory;
    ExtractOptions m_options;
    Progress& m_progress;
    FileDescriptor m_top;
    // In the order their folders were met; the index of each folder's.
    std::vector<WaitingLinks> m_waitingLinks;
    std::unordered_map<const ZipFolder*, std::size_t> m_waitingLinksOf;
    std::uint64_t m_partsWritten = 0;
    std::uint64_t m_foldersWritten = 0;
    std::uint64_t m_partsKept = 0;
    std::uint64_t m_refusals = 0;
    std::uint64_t m_failures = 0;
    // The case-folded keys of the files written (see disk::caseFoldedKey).
    std::set<std::string> m_claimedFiles;
    // What each file and link put in place is on disk (see
    // disk::PathStatus::id), where the system tells: a later entry whose name
    // leads to one of them names the same file, on a file system that
    // ignores case (or otherwise folds names), and must not replace it.
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_placedFiles;
};

} // namespace velkarc
