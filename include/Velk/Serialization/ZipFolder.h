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

namespace Velk::Serialization {

class ZipPart;

class VELK_ARCHIVE_API ZipFolder : public ZipData, public virtual Sarn::IStorageBase
{
public:
    ~ZipFolder() override;

    // Deep copy of this folder and its subtree into the folder `target`.
    bool copyTo(ZipData* target) const override;

    // Child folders.
    std::uint32_t folders() const;
    ZipFolder* folder(std::uint32_t index) const;
    ZipFolder* getFolder(const wchar_t* name);
    ZipFolder* createFolder(const wchar_t* name);
    bool deleteFolder(const wchar_t* name);
    bool addFolder(ZipFolder* folder);
    bool removeFolder(ZipFolder* folder, bool destroy);

    // Child parts.
    std::uint32_t parts() const;
    ZipPart* part(std::uint32_t index) const;
    ZipPart* createPart(const wchar_t* name);
    ZipPart* getPart(const wchar_t* name);
    bool deletePart(const wchar_t* name);

    // Exchange with disk files: the disk file's path comes first.
    ZipPart* createPartFromFile(const wchar_t* filePath, const wchar_t* partName);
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
    void setReplaceIndex(std::uint16_t index);
    std::uint16_t getReplaceIndex() const;

private:
    ZipFolder(ZipFolder* parent, const wchar_t* name);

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
    friend class ZipFolderTestAccess;
};

} // namespace Velk::Serialization
