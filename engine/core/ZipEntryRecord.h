// One entry of an archive as the reader and the writer work with it: the
// fields of its central record, decoded, and what a writer needs besides.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CZipKeptEntry;
namespace Velk::OS {
class Env;
}

namespace ZipEngine {

// The fields an entry read from an archive keeps to be written again as it
// was (CZipKeptEntry holds them as they are). Ordered so that no padding
// lies between them.
struct KeptFields
{
    // Set, or recorded in an extended-timestamp field; unset: from the DOS
    // date and time.
    std::optional<std::int64_t> timeStamp;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
    // As recorded, except that the reader takes an entry with data under a
    // name without a trailing delimiter as a file: the directory marks of
    // its attributes are cleared (ZipArchiveReader).
    std::uint32_t externalAttributes = 0;
    // Attributes of the system the entry belongs to (a UNIX mode here).
    std::uint32_t systemAttributes = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint16_t internalAttributes = 0;

    // Modification time, POSIX seconds (UTC): the time stamp, otherwise the
    // DOS date and time taken as local time. That conversion is made only
    // when asked for, since it consults the time zone database on every
    // call; the local time is `env`'s.
    std::int64_t modificationTime(Velk::OS::Env& env) const;

    bool operator==(const KeptFields&) const = default;
};

struct EntryRecord : KeptFields
{
    // Sizes and offset after any ZIP64 extra field has been applied.
    std::uint64_t localHeaderOffset = 0; // from the archive's start
    std::uint16_t versionNeeded = 0;
    std::string rawName;   // the name's bytes as stored in the archive
    std::wstring fileName; // decoded, with `/` turned into `\`
    std::string comment;   // the entry comment's bytes
    // The extra fields that describe the entry (time stamps, owner fields
    // and the like), as raw (id, size, data) blocks of the local and of the
    // central header. Left out: the ZIP64 and the Unicode Path fields, which
    // the writer derives itself.
    std::string localExtra;
    std::string centralExtra;
    // For a data-less entry to write: what the entry was when it was read,
    // if it was; it is then written with the kept time (unless one is
    // set), attributes (unless a mode is set), comment and descriptive
    // extra fields.
    std::shared_ptr<const CZipKeptEntry> keptEntry;

    // The name with components joined by `\`; a directory entry's name
    // ends with it, also when the archive marks the directory only by its
    // attributes.
    std::wstring packageName() const&;
    // As packageName(), moving the name out of a record that is done with.
    std::wstring packageName() &&;
    // `name` with the delimiter a directory's name ends with.
    static std::wstring packageNameOf(std::wstring name, bool directory);
    // Sets the name from a `\`- or `/`-delimited wide name.
    void setName(const wchar_t* name);

    // A directory: a name ending with the delimiter, or, for an entry that
    // holds no data, attributes that mark a directory. An entry with data is
    // a file whatever its attributes say, as every common reader takes it.
    bool isDirectory() const;
    bool holdsData() const { return compressedSize != 0 || uncompressedSize != 0; }

    // Sets the UNIX mode and the external attributes that carry it.
    void setSystemAttributes(std::uint32_t mode);
};

} // namespace ZipEngine
