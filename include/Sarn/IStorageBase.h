// A storage: named sub-storages and named streams.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstdint>

namespace Sarn {

class IReadStreamBase;
class IWriteStreamBase;

class VELK_ARCHIVE_API IStorageBase
{
protected:
    IStorageBase();
    // A storage is owned by whoever made it; hosts cannot destroy one through
    // this interface.
    virtual ~IStorageBase();

public:
    virtual IStorageBase* openSubStorage(const wchar_t* name, bool create) = 0;
    virtual bool destroyStorage(const wchar_t* name) = 0;
    virtual IReadStreamBase* openReadStream(const wchar_t* name, bool unused, bool create, bool rewind) = 0;
    virtual IWriteStreamBase* openWriteStream(const wchar_t* name, bool unused, bool create, bool truncate) = 0;
    virtual bool destroyStream(const wchar_t* name) = 0;
    virtual std::uint64_t subStoragesCount() const = 0;
    virtual const wchar_t* subStorageName(std::uint64_t index) const = 0;
    virtual std::uint64_t streamsCount() const = 0;
    virtual const wchar_t* streamName(std::uint64_t index) const = 0;
    virtual void commit() = 0;
    virtual bool renameStorage(const wchar_t* oldName, const wchar_t* newName) = 0;
    virtual bool renameStream(const wchar_t* oldName, const wchar_t* newName) = 0;
    virtual const wchar_t* name() const = 0;
};

} // namespace Sarn
