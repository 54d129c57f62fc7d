// A folder of a package tree: two owned child lists (folders and parts),
// lookup by name without regard to case, and the folder's storage view.
#pragma once

#include <Sarn/IStorageBase.h>
#include <Velk/Serialization/detail/SharedSpinLock.h>
#include <Velk/Serialization/detail/ZipChildNameIndex.h>
#include <Velk/Serialization/ZipData.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

class ZipPart;

/// A folder of a package tree. It owns two lists of children, folders and
/// parts, which are separate name spaces: a folder may hold a part and a
/// folder of the same name, but no two folders, nor two parts, whose names
/// differ only in case (names are compared by Unicode simple case folding).
/// Names must not be null. Any thread may call any operation: a reader-writer
/// lock guards the lists. The folder is also a Sarn::IStorageBase, whose
/// sub-storages are its folders and whose streams are its parts.
class VELK_ARCHIVE_API ZipFolder : public ZipData, public virtual Sarn::IStorageBase
{
public:
    /// Leaves the parent folder and destroys the whole subtree.
    ~ZipFolder() override;

    /// Deep copy of this folder and its subtree into the folder `target`:
    /// the same names, bytes and order, with what each node was loaded as.
    /// False, copying nothing, when `target` is this folder's parent or
    /// already holds a folder of this name.
    bool copyTo(ZipData* target) const override;

    // Child folders.
    /// The number of child folders.
    std::uint32_t folders() const;
    /// The child folder at `index` (in the order they were added), or null
    /// for an index at or past folders().
    ZipFolder* folder(std::uint32_t index) const;
    /// The child folder called `name`, ignoring case, or null.
    ZipFolder* getFolder(const wchar_t* name);
    /// The child folder called `name`, ignoring case: the existing one, or
    /// a new empty one added at the end.
    ZipFolder* createFolder(const wchar_t* name);
    /// Destroys the child folder called `name` with its whole subtree; false
    /// when there is none.
    bool deleteFolder(const wchar_t* name);
    /// Adds `folder`, which no folder holds, at the end of the child folders
    /// and takes it over; false, changing nothing, when a child folder of
    /// its name exists.
    bool addFolder(ZipFolder* folder);
    /// Takes `folder` out of the child folders, and with `destroy` destroys
    /// it with its subtree; false when it is not a child of this folder.
    bool removeFolder(ZipFolder* folder, bool destroy);

    // Child parts.
    /// The number of child parts.
    std::uint32_t parts() const;
    /// The child part at `index` (in the order they were added), or null for
    /// an index at or past parts().
    ZipPart* part(std::uint32_t index) const;
    /// The child part called `name`, ignoring case: the existing one,
    /// emptied and rewound, or a new empty one added at the end.
    ZipPart* createPart(const wchar_t* name);
    /// The child part called `name`, ignoring case, or null.
    ZipPart* getPart(const wchar_t* name);
    /// Destroys the child part called `name`; false when there is none.
    bool deletePart(const wchar_t* name);

    // Exchange with disk files: the disk file's path comes first.
    /// The part `partName` (see createPart()) filled with the bytes of the
    /// disk file at `filePath`, or null when the file cannot be read.
    ZipPart* createPartFromFile(const wchar_t* filePath, const wchar_t* partName);
    /// Writes the bytes of the part `partName` to the disk file at
    /// `filePath`, made or emptied first; false when there is no such part
    /// or the file cannot be written.
    bool extractPartToFile(const wchar_t* filePath, const wchar_t* partName);

    // Sarn::IStorageBase
    Sarn::IStorageBase* openSubStorage(const wchar_t* name, bool create) override;
    bool destroyStorage(const wchar_t* name) override;
    Sarn::IReadStreamBase* openReadStream(const wchar_t* name, bool unused, bool create, bool rewind) override;
    Sarn::IWriteStreamBase* openWriteStream(const wchar_t* name, bool unused, bool create, bool truncate) override;
    bool destroyStream(const wchar_t* name) override;
    std::uint64_t subStoragesCount() const override;
    const wchar_t* subStorageName(std::uint64_t index) const override;
    std::uint64_t streamsCount() const override;
    const wchar_t* streamName(std::uint64_t index) const override;
    void commit() override;
    bool renameStorage(const wchar_t* oldName, const wchar_t* newName) override;
    bool renameStream(const wchar_t* oldName, const wchar_t* newName) override;
    const wchar_t* name() const override;

protected:
    /// Sets the index of the archive entry this folder was loaded from
    /// (0xFFFF: none), which the save reads.
    void setReplaceIndex(std::uint16_t index);
    /// The index of the archive entry this folder was loaded from, or 0xFFFF.
    std::uint16_t getReplaceIndex() const;

private:
    ZipFolder(ZipFolder* parent, const wchar_t* name);

    // createPartFromFile() and extractPartToFile() through `env`; the public
    // ones hand in the platform's own environment.
    ZipPart* createPartFromFile(Velk::OS::Env& env, const wchar_t* filePath, const wchar_t* partName);
    bool extractPartToFile(Velk::OS::Env& env, const wchar_t* filePath, const wchar_t* partName);

    ZipFolder* _findFolder(const wchar_t* name) const;
    ZipFolder* findFolder(const wchar_t* name) const;
    ZipPart* _findPart(const wchar_t* name) const;
    ZipPart* findPart(const wchar_t* name) const;
    bool addPart(const ZipPart* part);
    bool removePart(ZipPart* part, bool destroy);

    // List and index together; the caller holds the exclusive lock. The
    // appends make room first, so a failure leaves both unchanged. The
    // erases give false when the node is not listed.
    void _appendFolder(ZipFolder* folder);
    void _appendPart(ZipPart* part);
    bool _eraseFolder(const ZipFolder* folder);
    // Makes room in the part list and index for `count` more parts, no more
    // than they need, under the exclusive lock.
    void reserveParts(std::size_t count);
    bool _erasePart(const ZipPart* part);

    // Gives `child`, whose parent link names this folder, the name
    // `newName` (taking it over) under the exclusive lock, and moves it in
    // the index when it is listed here.
    void renameChild(ZipData& child, wchar_t* newName);

    // Replace index: written under the shared lock, so it is atomic.
    std::atomic<std::uint16_t> m_replaceIndex;
    std::vector<ZipFolder*> m_folders;
    std::vector<ZipPart*> m_parts;
    mutable SharedSpinLock m_lock;
    // The listed children by the hash of their case-folded names, so that a
    // lookup compares only the names that hash alike. Guarded by m_lock,
    // like the lists they index.
    ZipChildNameIndex m_folderIndex;
    ZipChildNameIndex m_partIndex;

    friend class ZipData;
    friend class ZipPackage;
    friend class ZipPart;
};

} // namespace Velk::Serialization
