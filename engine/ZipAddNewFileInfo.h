// A request to add one file entry: its data source and name in the archive.
#pragma once

#include "ZipAbstractFile.h"
#include "ZipString.h"

#include <cstdint>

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
    // Modification time, POSIX seconds; -1 for the time of the call.
    std::int64_t m_modificationTime = -1;
    // The caller keeps the file alive and unchanged until the archive is
    // closed: the entry may then be deflated later, together with others, on
    // the codec threads. Otherwise it is written before AddNewFile returns.
    bool m_sourceKeptUntilClose = false;
};
