// Our addition: an editor that changes an archive file in place, without
// loading it. Where ZipPackage loads it all (a tree in memory, names
// compared without regard to case, the earliest of case-equal names kept),
// the editor takes the archive as it is: every entry, under its exact name,
// in the order of the central directory.
//
// Opening reads the central directory and checks the local headers, as the
// catalog does (ZipCatalog.h); nothing is inflated. The host then removes,
// renames and replaces entries and adds new ones, all in memory, and commit()
// writes the result: a new file beside the archive, renamed over it, so that
// the old archive stays intact whatever fails. The entries the host left
// alone are copied from the old file as their raw bytes (local header, data,
// data descriptor) and central records, in pieces of bounded size (by the
// system itself where it can copy between files), never inflated: editing a
// large archive costs little memory and time. A renamed entry's data is
// copied the same way under a new local header. What the editor writes
// itself follows a package save's rules: deflate at level 6, stored when
// deflating does not shrink the data, UTF-8 names with general-purpose
// bit 11 when they are not plain ASCII, the extended-timestamp field, and
// ZIP64 records only where a size, an offset or the count needs them.
//
// Names are archive names with the package delimiter `\` (a `/` given is
// taken as one) and are compared exactly; a directory entry's ends with `\`.
// Failures are results: false (or null) with `fault` (UTF-8) naming the
// cause. One editor is used by one thread at a time.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>
#include <Velk/Serialization/ZipCatalog.h>
#include <Velk/Serialization/ZipProgress.h>
#include <Velk/Serialization/ZipSaveFault.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CZipAbstractFile;

namespace Sarn {
class IReadStreamBase;
}

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

/// Our addition: an archive edited in place, without loading it; see the
/// notes at the top of this header.
class VELK_ARCHIVE_API ZipEditor
{
public:
    /// No entry of that name.
    static constexpr std::uint64_t kNotFound = ~std::uint64_t{0};
    /// For a new entry's time: the time commit() writes it.
    static constexpr std::int64_t kTimeOfCommit = -1;
    /// For a new entry's mode: 0100644 for a file, 040755 for a folder. A
    /// mode without a file type gets the entry's.
    static constexpr std::uint32_t kDefaultMode = 0;

    /// An editor of the archive at `filePath`, which stays open until the
    /// editor commits or is destroyed; or null, with `fault` saying why (the
    /// system's message for a file that does not open, else the archive's
    /// cause such as "no end-of-central-directory record"). An entry with a
    /// fault of its own (see ZipCatalogEntry::fault) is listed with it; it
    /// can be removed or replaced, but not kept.
    static ZipEditor* open(const wchar_t* filePath, std::string& fault);
    /// An editor of the `size` bytes at `buffer`, which are read in place and
    /// must stay unchanged until the editor is destroyed. It has no file of
    /// its own: commitAs() or writeTo() writes the result.
    static ZipEditor* open(const unsigned char* buffer, std::uint64_t size, std::string& fault);
    /// An editor of an archive of `size` bytes that the host reads for it
    /// (see ZipCatalog::ReadAt), e.g. a file it spooled standard input to;
    /// `readAt` is kept until the editor is destroyed. As with a buffer,
    /// commitAs() or writeTo() writes the result.
    static ZipEditor* open(ZipCatalog::ReadAt readAt, std::uint64_t size, std::string& fault);
    /// An editor of a new, empty archive that commit() writes to `filePath`
    /// (replacing what is there); with null, one without a file.
    static ZipEditor* create(const wchar_t* filePath);

    /// Destroys the editor; what was not committed is dropped and the
    /// archive stays as it was. The static form accepts null.
    void destroy();
    /// As destroy(); accepts null.
    static void destroy(ZipEditor* editor);

    /// Closes the archive; hosts call destroy().
    ~ZipEditor();
    ZipEditor(const ZipEditor&) = delete;
    ZipEditor& operator=(const ZipEditor&) = delete;

    /// The entries by index: those of the archive in their order, then the
    /// ones added, each keeping its index while the editor lives. A removed
    /// entry's index gives null. A new entry's description has its name,
    /// kind, size, time (kTimeOfCommit unless given) and mode (the default
    /// made explicit); its method, compressed size and CRC-32 are 0.
    std::uint64_t entries() const;
    /// The entry at `index` (see entries()), or null.
    const ZipCatalogEntry* entry(std::uint64_t index) const;
    /// The index of the entry of exactly `name`, or kNotFound. Of entries
    /// with one same name (an archive can hold such), the first.
    std::uint64_t find(const wchar_t* name) const;

    /// Removes the entry; false for an index without one.
    bool remove(std::uint64_t index, std::string& fault);
    /// Gives the entry a new name, which no other entry may bear; its data,
    /// time, mode, comment and extra fields stay as they are. A file entry's
    /// name cannot end with `\`, and a directory entry's must.
    bool rename(std::uint64_t index, const wchar_t* newName, std::string& fault);

    /// Adds a copy of the entry under `newName`, which no entry may bear,
    /// after all the others: the same data, time, mode, comment and extra
    /// fields. An entry of the archive is copied raw at commit, like a
    /// renamed one.
    bool copy(std::uint64_t index, const wchar_t* newName, std::string& fault);

    /// A file entry of `name` with the given bytes (copied), the disk file at
    /// `filePath` (read when committing) or what `stream` gives until its end
    /// (read now). An entry of that very name is replaced, in its place;
    /// otherwise the new one comes after all the others. `mode` and
    /// `modificationTime` (POSIX seconds) as for kDefaultMode and
    /// kTimeOfCommit.
    bool addFromMemory(const wchar_t* name, const void* data, std::uint64_t size, std::int64_t modificationTime,
                       std::uint32_t mode, std::string& fault);
    /// As addFromMemory(), with the bytes of the disk file at `filePath`.
    bool addFromFile(const wchar_t* name, const wchar_t* filePath, std::int64_t modificationTime,
                     std::uint32_t mode, std::string& fault);
    /// As addFromMemory(), with what `stream` gives until its end.
    bool addFromStream(const wchar_t* name, Sarn::IReadStreamBase& stream, std::int64_t modificationTime,
                       std::uint32_t mode, std::string& fault);
    /// A directory entry; `name` gets its trailing `\` when it has none. An
    /// existing directory entry of that name is left as it is.
    bool addFolder(const wchar_t* name, std::int64_t modificationTime, std::uint32_t mode, std::string& fault);

    /// The archive comment's bytes, kept unless changed.
    const std::string& comment() const { return m_comment; }
    /// Sets the archive comment that commit() writes; at most 65,535 bytes.
    bool setComment(const std::string& comment, std::string& fault);

    /// Writes the edited archive over the file, atomically: on failure
    /// (`fault` says why, e.g. "No space left on device", or "cancelled"
    /// when `progress` said to stop) the old archive is left as it was and
    /// no temporary file stays behind. `progress` hears of the file entries
    /// and their uncompressed bytes, copied or written, as a package save
    /// reports them. Once the new file is written the old one is closed:
    /// after a commit that got that far, succeeded or not, the editor takes
    /// no further change and no second commit; after one that failed
    /// before, the host may change more and commit again.
    bool commit(std::string& fault, const ZipProgressCallback& progress = ZipProgressCallback());
    /// As commit(), to the file at `filePath` instead (atomically replacing
    /// what is there); the archive's own file stays as it is, and so does
    /// the editor, which can go on.
    bool commitAs(const wchar_t* filePath, std::string& fault,
                  const ZipProgressCallback& progress = ZipProgressCallback());
    /// Gets each piece of the archive commitAs() would write, in order;
    /// returning false stops the writing, which then fails with the fault
    /// "stopped". For a pipe or a socket (standard output, say), which
    /// cannot be replaced atomically: what went out before a failure stays
    /// out. The editor stays as it is.
    using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;
    /// Writes the archive that commitAs() would write to `sink` (see Sink).
    bool writeTo(const Sink& sink, std::string& fault, const ZipProgressCallback& progress = ZipProgressCallback());
    /// Why the editor's last commit(), commitAs() or writeTo() failed (see
    /// ZipSaveFault): the step, such as "rename over the target", the file
    /// it failed on and the cause in the system's own words (the `fault`
    /// of the call gives the path and the cause as one text). Empty (no
    /// operation) after one that succeeded and before the first.
    const ZipSaveFault& lastCommitFault() const { return m_commitFault; }

private:
    struct Source;
    struct Slot;

    ZipEditor(std::wstring filePath, std::unique_ptr<Source> source);
    // False with `fault` once committed.
    bool requireEditable(std::string& fault) const;
    // The slot of a live entry, or null with `fault`.
    Slot* liveSlot(std::uint64_t index, std::string& fault);
    // `newName` as the name `slot` may take, or empty with `fault`.
    std::wstring nameForEntry(const Slot& slot, const wchar_t* newName, std::string& fault) const;
    // Puts `slot` under its name: in place of the entry of that name, else
    // after the others.
    void place(Slot slot);
    void indexName(std::uint64_t index);
    void unindexName(std::uint64_t index);
    // commit() and commitAs() through `env`: the files they write and read,
    // the time of the commit. The public calls hand in the platform's own.
    bool commit(Velk::OS::Env& env, std::string& fault, const ZipProgressCallback& progress);
    bool commitAs(Velk::OS::Env& env, const wchar_t* filePath, std::string& fault,
                  const ZipProgressCallback& progress);
    // The edited archive through a writer on `out`, with the time and the
    // added disk files from `env`.
    void writeEntries(Velk::OS::Env& env, CZipAbstractFile& out, const ZipProgressCallback& progress) const;
    // The edited archive written atomically over `filePath` through `env`;
    // with `replacesSource` the old file is closed before the rename.
    void writeReplacing(Velk::OS::Env& env, const std::wstring& filePath, bool replacesSource,
                        const ZipProgressCallback& progress);
    // Runs `write` for a commit to `path` (UTF-8; empty for a sink),
    // turning the engine's failure into `fault` and the last commit fault.
    template <class Write>
    bool tryWriting(std::string& fault, const std::string& path, Write&& write);

    std::wstring m_filePath;
    std::unique_ptr<Source> m_source; // null for a new archive, and once committed
    std::vector<Slot> m_slots;
    std::unordered_map<std::wstring, std::uint64_t> m_byName;
    std::string m_comment;
    bool m_committed = false;
    ZipSaveFault m_commitFault;
};

} // namespace Velk::Serialization
