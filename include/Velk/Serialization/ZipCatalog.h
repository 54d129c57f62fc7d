// Our addition: a read-only catalog of an archive, for looking at it without
// loading it into a package. Opening reads the central directory only, all a
// listing needs; each entry's local header is checked when the entry is
// first read. Nothing is inflated. Each entry's data can then be
// read or checked on its own, streamed in pieces, so that memory stays at a
// few hundred KiB whatever the entry's size.
//
// A fault of one entry (an extra field that does not parse, a local header
// that disagrees with the directory, bytes shared with another entry, and
// when it is read: an unsupported method, encryption, corrupt data, a wrong
// size or CRC-32) concerns that entry only: the others still list and read.
// Only a fault of the archive as a whole (no end record, a directory that
// does not parse) keeps the catalog from opening.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

/// Our addition: one entry of a ZipCatalog as the central directory
/// describes it.
struct ZipCatalogEntry
{
    /// The full name with the package delimiter `\` between the names; a
    /// directory entry's ends with `\`.
    std::wstring name;
    bool isDirectory = false;         ///< a directory entry (its name ends with `\`)
    std::uint64_t size = 0;           ///< uncompressed, as declared
    std::uint64_t compressedSize = 0; ///< as declared
    std::uint16_t method = 0;         ///< the ZIP method code: 0 stored, 8 deflate, ...
    std::uint32_t crc32 = 0;          ///< as declared
    /// Modification time, POSIX seconds (UTC): the extended-timestamp field's
    /// when the entry has one, else the DOS date and time taken as local time.
    std::int64_t modificationTime = 0;
    /// A UNIX mode (file type and permissions): the recorded one when a
    /// UNIX-like system made the entry, else one derived from its MS-DOS
    /// attributes.
    std::uint32_t mode = 0;
    /// Empty, or why the directory already shows that the entry cannot be
    /// read (UTF-8, e.g. "entries overlap" for two entries at one offset).
    /// An entry without a fault here can still fail when it is read: its
    /// local header is checked then.
    std::string fault;
};

/// Our addition: a read-only catalog of an archive, for looking at it
/// without loading it into a package. Opening reads the central directory
/// and the local headers only; each entry's data is then read or checked on
/// its own, streamed in pieces, so memory stays at a few hundred KiB
/// whatever the entry's size. A fault of one entry concerns that entry only;
/// only a fault of the archive as a whole keeps the catalog from opening.
class VELK_ARCHIVE_API ZipCatalog
{
public:
    /// Gets each piece of an entry's data in order; returning false stops
    /// the reading, which then fails with the fault "stopped".
    using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;

    /// The catalog of the archive at `filePath`, which stays open until the
    /// catalog is destroyed; or null, with `fault` saying why (UTF-8: the
    /// system's message for a file that does not open, else the archive's
    /// cause such as "no end-of-central-directory record").
    static ZipCatalog* open(const wchar_t* filePath, std::string& fault);
    /// The catalog of `size` bytes at `buffer`, which are read in place and
    /// must stay unchanged until the catalog is destroyed.
    static ZipCatalog* open(const unsigned char* buffer, std::uint64_t size, std::string& fault);

    /// Fills `buffer` with the `count` bytes at `offset` of an archive the
    /// host holds; false, with `fault` (UTF-8) saying why, when they do not
    /// read. The catalog may call it from several threads at once.
    using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* buffer, std::size_t count,
                                      std::string& fault)>;
    /// Our addition: the catalog of an archive of `size` bytes that the host
    /// reads for it, e.g. a file it spooled standard input to; `readAt` is
    /// kept until the catalog is destroyed.
    static ZipCatalog* open(ReadAt readAt, std::uint64_t size, std::string& fault);

    /// Our addition: the catalog of an archive whose end records or central
    /// directory are missing or broken (a download cut short, say), made
    /// from its local headers instead: read one after another from the
    /// file's start, each entry whose header and data are whole is an entry,
    /// in file order; a deflated entry with a data descriptor is inflated
    /// once to find where its data ends. `unread` describes (UTF-8) what the
    /// scan could not read past, which ends it: an entry cut short by the end
    /// of the file, bytes that are no local header, a stored entry with a
    /// data descriptor. Null, with `fault`, only when the file does not open.
    /// The entries then read and check as any catalog's.
    static ZipCatalog* recover(const wchar_t* filePath, std::vector<std::string>& unread, std::string& fault);
    /// As recover() above, for an archive that the host reads for it.
    static ZipCatalog* recover(ReadAt readAt, std::uint64_t size, std::vector<std::string>& unread,
                               std::string& fault);

    /// Destroys the catalog and closes its file.
    void destroy();
    /// As destroy(); accepts null.
    static void destroy(ZipCatalog* catalog);

    ~ZipCatalog();
    ZipCatalog(const ZipCatalog&) = delete;
    ZipCatalog& operator=(const ZipCatalog&) = delete;

    /// The entries in the order of the central directory; entry() gives null
    /// for an index past the end.
    std::uint64_t entries() const { return m_count; }
    /// The entry at `index` in the order of the central directory, or null
    /// for an index past the end. The first call describes every entry, in
    /// a table the catalog then holds until it is destroyed (some hundred
    /// bytes an entry); describe() and name() describe one entry without it.
    /// Several threads may call it at once.
    const ZipCatalogEntry* entry(std::uint64_t index) const;
    /// Our addition: the entry at `index` described as entry() describes it,
    /// decoded from the central directory for this call and held by nobody
    /// else; for an index past the end, an entry with an empty name and the
    /// fault "no entry with this index". Several threads may call it at once.
    ZipCatalogEntry describe(std::uint64_t index) const;
    /// Our addition: the name of the entry at `index` as entry() gives it,
    /// decoded for this call (less than describe() decodes); empty for an
    /// index past the end. Several threads may call it at once.
    std::wstring name(std::uint64_t index) const;
    /// Our addition: the name of the entry at `index` as name() gives it,
    /// put in `name`, whose memory is kept for the next call (a pass over
    /// every entry then allocates for few of them), and the uncompressed
    /// size it declares in `size`; no time, mode or fault is worked out.
    /// False, with `name` empty and `size` 0, for an index past the end.
    /// Several threads may call it at once, each with its own `name`.
    bool nameAndSize(std::uint64_t index, std::wstring& name, std::uint64_t& size) const;
    /// Our addition: the indexes, in the order of the central directory, of
    /// the entries whose name as entry() gives it is exactly `name` (a
    /// directory entry's ends with `\`); mostly one or none. Decodes only
    /// the names that could be it. Several threads may call it at once.
    std::vector<std::uint64_t> entriesNamed(std::wstring_view name) const;

    /// Reads the entry's data into `sink`, piece by piece (at most 256 KiB
    /// each), and checks its size and CRC-32 once all of it has gone by.
    /// True when the entry read whole and matched; false with `fault` (UTF-8)
    /// naming the cause, e.g. "CRC-32 mismatch" or "compression method not
    /// supported: bzip2, method 12". Pieces given before a fault is found
    /// stay given: a host writing them somewhere discards them on failure.
    /// Several threads may read entries of one catalog at once.
    bool read(std::uint64_t index, const Sink& sink, std::string& fault) const;
    /// As read(), discarding the data.
    bool check(std::uint64_t index, std::string& fault) const;

    /// The name of a ZIP compression method code ("stored", "deflate",
    /// "bzip2", ...), or null for a code the format does not assign.
    static const char* methodName(std::uint16_t method);

private:
    // The file and the engine's reader over it.
    struct Source;

    explicit ZipCatalog(std::unique_ptr<Source> source);
    // The catalog over the source `makeSource` makes with the environment
    // it is handed, or null with `fault`.
    static ZipCatalog* openSource(const std::function<std::unique_ptr<Source>(Velk::OS::Env&)>& makeSource,
                                  std::string& fault);

    std::unique_ptr<Source> m_source;
    std::uint64_t m_count = 0;
    // The table entry() gives, made on its first call.
    mutable std::once_flag m_entriesMade;
    mutable std::vector<ZipCatalogEntry> m_entries;
};

} // namespace Velk::Serialization
