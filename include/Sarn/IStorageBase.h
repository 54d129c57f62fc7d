// A storage: named sub-storages and named streams.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

class IReadStreamBase;
class IWriteStreamBase;

/// A storage: named sub-storages and named streams, the generic view of a
/// folder (a sub-storage is a child folder, a stream a child part). Names are
/// zero-terminated, must not be null, and are compared without regard to
/// case; sub-storages and streams are separate name spaces. What the open
/// operations give is the child node itself, owned by the storage: there is
/// nothing to close, and the pointer stays valid until the node is
/// destroyed.
class VELK_ARCHIVE_API IStorageBase
{
protected:
    /// Sets up the interface part of a storage; hosts do not call it.
    IStorageBase();
    /// A storage is owned by whoever made it; hosts cannot destroy one
    /// through this interface.
    virtual ~IStorageBase();

public:
    /// The sub-storage `name`, made when it is missing and `create` is set;
    /// else null.
    virtual IStorageBase* openSubStorage(const wchar_t* name, bool create) = 0;
    /// Destroys the sub-storage `name` with everything in it; false when
    /// there is none.
    virtual bool destroyStorage(const wchar_t* name) = 0;
    /// The stream `name` for reading, made empty when it is missing and
    /// `create` is set, else null; `rewind` moves an existing one's
    /// position to 0. `unused` has no effect.
    virtual IReadStreamBase* openReadStream(const wchar_t* name, bool unused, bool create, bool rewind) = 0;
    /// The stream `name` for writing, made empty when it is missing and
    /// `create` is set, else null; `truncate` empties an existing one and
    /// moves its position to 0, without it writing goes on at its position.
    /// `unused` has no effect.
    virtual IWriteStreamBase* openWriteStream(const wchar_t* name, bool unused, bool create, bool truncate) = 0;
    /// Destroys the stream `name`; false when there is none.
    virtual bool destroyStream(const wchar_t* name) = 0;
    /// The number of sub-storages.
    virtual std::uint64_t subStoragesCount() const = 0;
    /// The name of the sub-storage at `index`, or null for an index at or
    /// past the count.
    virtual const wchar_t* subStorageName(std::uint64_t index) const = 0;
    /// The number of streams.
    virtual std::uint64_t streamsCount() const = 0;
    /// The name of the stream at `index`, or null for an index at or past
    /// the count.
    virtual const wchar_t* streamName(std::uint64_t index) const = 0;
    /// Makes changes lasting; a folder does nothing, since changes reach an
    /// archive when the package is saved.
    virtual void commit() = 0;
    /// Renames the sub-storage `oldName`; a folder renames nothing and gives
    /// false.
    virtual bool renameStorage(const wchar_t* oldName, const wchar_t* newName) = 0;
    /// Renames the stream `oldName`; a folder renames nothing and gives
    /// false.
    virtual bool renameStream(const wchar_t* oldName, const wchar_t* newName) = 0;
    /// The storage's own name; the root folder's is empty.
    virtual const wchar_t* name() const = 0;
};

} // namespace Sarn
