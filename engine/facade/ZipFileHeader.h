// One entry of an archive, as its central directory describes it: the
// engine's header, over the core's entry record (ZipEntryRecord.h). A header
// made by the caller owns its record; one that CZipArchive::GetFileInfo
// gives views the archive's record (or owns its copy, for an archive read)
// and lives as long as the archive.
#pragma once

#include "engine/core/ZipEntryRecord.h"
#include "engine/facade/ZipString.h"

#include <cstdint>
#include <memory>

class CZipFileHeader
{
public:
    // A new entry: no name, no data.
    CZipFileHeader();
    // Views `record`, which must outlive the header.
    explicit CZipFileHeader(ZipEngine::EntryRecord& record);
    // Owns `record`.
    explicit CZipFileHeader(ZipEngine::EntryRecord&& record);
    // A copy owns a copy of the record; an assignment copies the other's
    // record into this header's (the viewed one, for a view).
    CZipFileHeader(const CZipFileHeader& other);
    CZipFileHeader& operator=(const CZipFileHeader& other);
    ~CZipFileHeader();

    // The entry name with components joined by the package delimiter `\`;
    // a directory entry's name ends with it. `clearBuffer` has no effect:
    // the name is kept decoded.
    CZipString GetFileName(bool clearBuffer = true) const;
    // Sets the name from a `\`- or `/`-delimited wide name; false for no
    // name. `inCentralOnly` has no effect: the local and the central header
    // always carry the same name.
    bool SetFileName(const wchar_t* name, bool inCentralOnly = false);

    bool IsDirectory() const;

    // Attributes of the system the entry belongs to (a UNIX mode here).
    void SetSystemAttr(std::uint32_t attributes);
    // Modification time, POSIX seconds (UTC).
    void SetModificationTime(std::int64_t posixSeconds);

    std::uint64_t GetUncompressedSize() const;

    // The entry as the core describes it: every recorded field, and for a
    // new directory entry the kept entry it is written again from.
    ZipEngine::EntryRecord& record() { return *m_record; }
    const ZipEngine::EntryRecord& record() const { return *m_record; }

private:
    std::unique_ptr<ZipEngine::EntryRecord> m_owned; // null for a view
    ZipEngine::EntryRecord* m_record;
};
