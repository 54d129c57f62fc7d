// A request to add one file entry: its data source and name in the archive.
#pragma once

#include "engine/facade/ZipAbstractFile.h"
#include "engine/facade/ZipString.h"

#include <cstdint>
#include <memory>

class CZipKeptEntry;

// No entry index: the request replaces nothing.
inline constexpr std::uint64_t ZIP_FILE_INDEX_UNSPECIFIED = ~std::uint64_t{0};

struct CZipAddNewFileInfo
{
    // The entry's data is the whole content of `file`, whatever its position.
    CZipAddNewFileInfo(CZipAbstractFile& file, const wchar_t* fileNameInZip)
        : m_file(&file), m_fileNameInZip(fileNameInZip)
    {
    }

    CZipAbstractFile* m_file;
    CZipString m_fileNameInZip;
    // -1 for the default level (6); 0 stores.
    int m_compressionLevel = -1;
    // The index of an entry already written that this one replaces.
    std::uint64_t m_replaceIndex = ZIP_FILE_INDEX_UNSPECIFIED;
    // Modification time, POSIX seconds; -1 for the kept entry's time when its
    // data is valid, else the time of the call.
    std::int64_t m_modificationTime = -1;
    // UNIX mode; 0 for the kept entry's attributes, else a regular file's
    // default (0100644).
    std::uint32_t m_systemAttributes = 0;
    // What the entry was when it was read, if it was: it is written with the
    // kept attributes, host byte, comment and descriptive extra fields.
    std::shared_ptr<const CZipKeptEntry> m_keptEntry;
    // The source's bytes are the kept entry's data unchanged: the entry is
    // written with the kept CRC-32 and time, and a deflated one with the
    // kept compressed bytes, without compressing anything.
    bool m_keptDataValid = false;
    // The caller keeps the file alive and unchanged until the archive is
    // closed, and the kept entry too: the entry may then be deflated later,
    // together with others, on the codec threads, and kept bytes written
    // from where they lie. Otherwise it is written before AddNewFile
    // returns.
    bool m_sourceKeptUntilClose = false;
};
