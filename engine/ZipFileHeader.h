// One entry of an archive, as its central directory describes it.
#pragma once

#include "ZipString.h"

#include <cstdint>
#include <optional>
#include <string>

class CZipFileHeader
{
public:
    CZipFileHeader();

    // The entry name with components joined by the package delimiter `\`;
    // a directory entry's name ends with it.
    CZipString GetFileName(bool clearBuffer = true) const;
    // Sets the name from a `\`- or `/`-delimited wide name.
    bool SetFileName(const wchar_t* name, bool inCentralOnly = false);

    bool IsDirectory() const;

    // Attributes of the system the entry belongs to (a UNIX mode here).
    void SetSystemAttr(std::uint32_t attributes);
    std::uint32_t GetSystemAttr() const { return m_uSystemAttr; }

    // Modification time, POSIX seconds (UTC): the one set or recorded in an
    // extended-timestamp field, otherwise the DOS date and time taken as
    // local time. That conversion is made only when asked for, since it
    // consults the time zone database on every call.
    void SetModificationTime(std::int64_t posixSeconds) { m_tModTime = posixSeconds; }
    std::int64_t GetModificationTime() const;

    std::uint64_t GetUncompressedSize() const { return m_uUncomprSize; }
    std::uint64_t GetCompressedSize() const { return m_uComprSize; }
    bool IsEncrypted() const { return (m_uFlag & 1u) != 0; }

    // Fields as stored in the central directory (sizes and offset after any
    // ZIP64 extra field has been applied).
    std::uint16_t m_uVersionMadeBy = 0;
    std::uint16_t m_uVersionNeeded = 0;
    std::uint16_t m_uFlag = 0;
    std::uint16_t m_uMethod = 0;
    std::uint16_t m_uModTime = 0; // DOS time
    std::uint16_t m_uModDate = 0; // DOS date
    std::uint32_t m_uCrc32 = 0;
    std::uint64_t m_uComprSize = 0;
    std::uint64_t m_uUncomprSize = 0;
    std::uint64_t m_uOffset = 0; // of the local header, from the archive's start
    std::uint16_t m_uInternalAttr = 0;
    std::uint32_t m_uExternalAttr = 0;
    std::uint32_t m_uSystemAttr = 0;
    std::optional<std::int64_t> m_tModTime; // unset: from the DOS fields
    std::string m_rawName;   // the name's bytes as stored in the archive
    std::wstring m_fileName; // decoded, with `/` turned into `\`
    std::string m_comment;
};
