// The common base of every node of a package tree: its own name, the folder
// that contains it, and its path inside the package.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>
#include <memory>
#include <utility>

class CZipKeptEntry;

namespace Velk::Serialization {

/// A node of a package tree, the base of ZipFolder and ZipPart: its name,
/// its parent folder, its path in the package, and the time and mode a save
/// writes for it.
class VELK_ARCHIVE_API ZipData
{
public:
    /// Frees the name; a folder or part destroyed leaves its parent first.
    virtual ~ZipData();

    /// Copies this node into the folder `target`. The base copies nothing.
    virtual bool copyTo(ZipData* target) const;

    /// The node's own name; null only for a node that never got one.
    const wchar_t* getName() const { return m_name; }

    /// Stores a copy of `name`; with `strip` its last character is left out.
    /// A null name is ignored.
    void setName(const wchar_t* name, bool strip);

    /// The folder that holds this node, or null for the root and for a node
    /// that no folder holds.
    ZipData* getParent() const { return m_parent; }

    /// Appends this node's path (from below the root, components joined by
    /// the delimiter) to the `length` characters already in `buffer`, which
    /// has room for `capacity` characters including the terminating zero;
    /// with `trailingDelimiter` the delimiter follows the last name. With
    /// `length` 0 the whole path is written, else this node's name alone is
    /// appended. `length` becomes the number of characters written. Gives
    /// `buffer`, or null when the path does not fit.
    wchar_t* getPathInPackage(wchar_t* buffer, std::uint64_t capacity, std::uint64_t& length,
                              bool trailingDelimiter) const;

    /// Order by name without regard to case.
    bool operator<(const ZipData& other) const;

    /// The package path delimiter, the backslash.
    static wchar_t getDelimiterChar() { return L'\\'; }

    /// Our addition: the modification time meaning "the time of the save"
    /// (see getModificationTime()).
    static constexpr std::int64_t kTimeOfSave = -1;
    /// Our addition: the modification time that the next save writes, in
    /// POSIX seconds (UTC). A time set with setModificationTime; else, for a
    /// node loaded from an archive, its entry's time (for a part only while
    /// its content is unchanged since it was loaded); else
    /// kTimeOfSave (-1): the save writes the time it is made, as for a new
    /// node and for a part whose content changed.
    std::int64_t getModificationTime() const;
    /// Our addition: sets the time that saves write (POSIX seconds, UTC);
    /// kTimeOfSave takes back a time set before.
    void setModificationTime(std::int64_t posixSeconds);

    /// Our addition: the mode meaning "the default of the node's type" (see
    /// getMode()).
    static constexpr std::uint32_t kDefaultMode = 0;
    /// Our addition: the UNIX mode that the next save writes, file type bits
    /// included (0100644 for a regular file, 040755 for a directory). A mode
    /// set with setMode; else, for a node loaded from an archive, its entry's
    /// mode (one derived from the MS-DOS attributes for an entry made on
    /// another system), which a part keeps when its content changes; else
    /// kDefaultMode (0): the save writes 0100644 for a part and 040755 for a
    /// folder.
    std::uint32_t getMode() const;
    /// Our addition: sets the mode that saves write. Permission bits given
    /// without a file type get the node's type (regular file or directory)
    /// when saved. kDefaultMode takes back a mode set before.
    void setMode(std::uint32_t mode);

    ZipData(const ZipData&) = delete;
    ZipData& operator=(const ZipData&) = delete;

protected:
    /// A node without a parent and without a name.
    ZipData();
    /// A node with the parent link `parent` (which does not list it yet)
    /// and a copy of `name`.
    ZipData(ZipData* parent, const wchar_t* name);

    /// Cuts the name to its first `index` characters; an index past the end
    /// leaves the name as it is.
    void terminateNameAt(std::uint64_t index);

    /// Sets the parent link alone; the folder's lists are not touched.
    void setParent(ZipData* parent) { m_parent = parent; }

    /// The entry this node was loaded from, or null.
    const std::shared_ptr<const CZipKeptEntry>& keptEntry() const { return m_keptEntry; }
    /// Takes `entry` as the one this node was loaded from.
    void keepEntry(std::shared_ptr<const CZipKeptEntry> entry) { m_keptEntry = std::move(entry); }
    /// Takes over `source`'s entry, time and mode, as a copy of it does.
    void takeEntryInfo(const ZipData& source);
    /// The mode a save passes on: the set one with the node's file type, or
    /// kDefaultMode.
    std::uint32_t savedMode(std::uint32_t fileType) const;

private:
    // True while the kept entry's time is the node's: for a part, while its
    // content is unchanged.
    virtual bool keepsEntryTime() const { return true; }

    // Takes over `name` (from new[]) as the node's name; a node with a
    // parent is renamed through that folder.
    void replaceName(wchar_t* name);

    ZipData* m_parent;
    wchar_t* m_name;
    std::shared_ptr<const CZipKeptEntry> m_keptEntry;
    std::int64_t m_modificationTime = kTimeOfSave;
    std::uint32_t m_mode = kDefaultMode;

    friend class ZipFolder;
    friend class ZipPart;
    friend class ZipPackage;
};

} // namespace Velk::Serialization
