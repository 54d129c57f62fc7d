// One entry of an archive, as its central directory describes it.
#pragma once

#include "ZipString.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CZipKeptEntry;
namespace Velk::OS {
class Env;
}

class CZipFileHeader
{
public:
    CZipFileHeader();

    // The entry name with components joined by the package delimiter `\`;
    // a directory entry's name ends with it. `clearBuffer` has no effect:
    // the name is kept decoded.
    CZipString GetFileName(bool clearBuffer = true) const;
    // Sets the name from a `\`- or `/`-delimited wide name; false for no
    // name. `inCentralOnly` has no effect: the local and the central header
    // always carry the same name.
    bool SetFileName(const wchar_t* name, bool inCentralOnly = false);

    // A directory: a name ending with the delimiter, or, for an entry that
    // holds no data, attributes that mark a directory. An entry with data is
    // a file whatever its attributes say, as every common reader takes it.
    bool IsDirectory() const;
    bool HoldsData() const { return m_compressedSize != 0 || m_uncompressedSize != 0; }

    // Attributes of the system the entry belongs to (a UNIX mode here).
    void SetSystemAttr(std::uint32_t attributes);
    std::uint32_t GetSystemAttr() const { return m_systemAttributes; }

    // Modification time, POSIX seconds (UTC): the one set or recorded in an
    // extended-timestamp field, otherwise the DOS date and time taken as
    // local time. That conversion is made only when asked for, since it
    // consults the time zone database on every call.
    void SetModificationTime(std::int64_t posixSeconds) { m_modificationTime = posixSeconds; }
    std::int64_t GetModificationTime(Velk::OS::Env& env) const;

    std::uint64_t GetUncompressedSize() const { return m_uncompressedSize; }
    std::uint64_t GetCompressedSize() const { return m_compressedSize; }

    // Fields as stored in the central directory (sizes and offset after any
    // ZIP64 extra field has been applied).
    std::uint16_t m_versionMadeBy = 0;
    std::uint16_t m_versionNeeded = 0;
    std::uint16_t m_flags = 0;
    std::uint16_t m_method = 0;
    std::uint16_t m_dosTime = 0;
    std::uint16_t m_dosDate = 0;
    std::uint32_t m_crc32 = 0;
    std::uint64_t m_compressedSize = 0;
    std::uint64_t m_uncompressedSize = 0;
    std::uint64_t m_localHeaderOffset = 0; // from the archive's start
    std::uint16_t m_internalAttributes = 0;
    // As recorded, except that the reader takes an entry with data under a
    // name without a trailing delimiter as a file: the directory marks of
    // its attributes are cleared (ZipArchiveReader).
    std::uint32_t m_externalAttributes = 0;
    std::uint32_t m_systemAttributes = 0;
    std::optional<std::int64_t> m_modificationTime; // unset: from the DOS fields
    std::string m_rawName;   // the name's bytes as stored in the archive
    std::wstring m_fileName; // decoded, with `/` turned into `\`
    std::string m_comment;   // the entry comment's bytes
    // The extra fields that describe the entry (time stamps, owner fields
    // and the like), as raw (id, size, data) blocks of the local and of the
    // central header. Left out: the ZIP64 and the Unicode Path fields, which
    // the writer derives itself.
    std::string m_localExtra;
    std::string m_centralExtra;
    // For OpenNewFile: what the entry was when it was read, if it was; it is
    // then written with the kept time (unless one is set), attributes
    // (unless a mode is set), comment and descriptive extra fields.
    std::shared_ptr<const CZipKeptEntry> m_keptEntry;
};
