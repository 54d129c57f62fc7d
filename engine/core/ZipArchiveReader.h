// Reads an existing archive: finds and checks the central directory, then
// extracts entries on request. Nothing of an entry's data is trusted before
// it has been checked against the central directory and the file's bounds.
#pragma once

#include "engine/core/ZipEntryRecord.h"
#include "engine/core/ZipExtraction.h"
#include "engine/core/ZipMemBlock.h"
#include "engine/core/ZipProgressSink.h"
#include "engine/facade/ZipAbstractFile.h"

#include <ZipEngine/ZipException.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class CZipMemFile;

namespace ZipEngine {

class ZipReadWindow;

// How a reader takes its archive (see ZipArchiveReader's constructor).
struct ZipReaderOptions
{
    bool keepsFaultyEntries = false;
    bool defersLocalHeaders = false;
    bool keepsRecordedExtra = false;
    bool parsesOnOneThread = false;
};

class ZipArchiveReader
{
public:
    // Reads and checks the central directory of `file`, which must outlive
    // the reader. Raises CZipException for anything that is not a readable
    // archive. With `keepsFaultyEntries` a fault that concerns one entry
    // only (its extra fields, its local header, its bytes shared with
    // another entry) does not raise: entryFault() gives it, and the other
    // entries read as usual.
    //
    // With `defersLocalHeaders` as well, opening reads the central directory
    // alone, with the checks it allows by itself (a local header offset
    // outside the entries, or one that another entry shares, data that
    // cannot fit before the directory); each entry's local header is then
    // checked, and its bytes held against those of its neighbours in the
    // file, when streamFile() first reads it. A listing then costs no read
    // of the entries' bytes.
    //
    // With `keepsRecordedExtra` each record's centralExtra holds every
    // field of its central record but the ZIP64 one (the Unicode Path field
    // too), for a writer that copies the entry under its recorded name.
    //
    // With `parsesOnOneThread` the central directory's records are parsed
    // on the calling thread, not side by side: for a reader that only lists
    // or streams, where starting the workers and the allocations they make
    // in memory arenas of their own cost more than parsing saves.
    explicit ZipArchiveReader(CZipAbstractFile& file, const ZipReaderOptions& options = {});

    // For an archive whose end records or central directory are missing or
    // broken: the entries found by reading the local headers one after
    // another from the file's start, each whose header and data are whole,
    // in file order; a fault of one entry is kept, as with
    // `keepsFaultyEntries`. The scan ends at the central directory or the
    // end of the file, or at what it cannot read past: an entry cut short,
    // bytes that are no local header, a stored entry with a data descriptor
    // (where its data ends is not recorded). `unread` then describes it.
    struct FromLocalHeaders
    {
    };
    ZipArchiveReader(CZipAbstractFile& file, FromLocalHeaders, std::vector<std::string>& unread);
    ~ZipArchiveReader();

    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

    std::uint64_t count() const { return m_entries.size(); }
    // The entry at `index` as its central record describes it, decoded from
    // the directory's bytes on each call (CZipException for an index past
    // the end): the reader keeps only what its checks and extraction use.
    // record() adds the local header's descriptive extra fields once the
    // local header has been checked (reading them from the file; not for a
    // reader that defers the local headers, whose checks go on beside it);
    // centralRecord() leaves them out, for a listing. Safe to call from
    // several threads at once.
    EntryRecord record(std::uint64_t index) const;
    EntryRecord centralRecord(std::uint64_t index) const;
    // As centralRecord(), without the texts (raw name, comment, extra
    // fields), which a description of the entry does not use.
    EntryRecord describedRecord(std::uint64_t index) const;
    // Whether the entry's packageName() is `name`: decoded only when the
    // recorded name, where it is a plain one, does not already tell it apart.
    bool isNamed(std::uint64_t index, std::wstring_view name) const;
    // Puts the entry's packageName() in `name` (its memory reused) and gives
    // its uncompressed size: a plain name is copied from the directory's
    // bytes, without decoding the record. Safe from several threads at once.
    std::uint64_t packageNameInto(std::uint64_t index, std::wstring& name) const;

    // Sets `target`'s length to the entry's size and fills it with the
    // entry's data, checking the local header, size and CRC-32. Raises
    // CZipException on any mismatch, for encrypted entries and for methods
    // other than stored and deflate.
    void extractFile(std::uint64_t index, CZipMemFile& target, bool rewind);

    // The archive comment's bytes.
    const std::string& comment() const { return m_comment; }

    // The kept form of an entry without its data (a directory's).
    std::shared_ptr<const CZipKeptEntry> keepEntry(std::uint64_t index) const;

    // Extracts each entry as extractFile does, leaving every target at
    // position 0 and filling each `kept` that is not null with the entry's
    // kept form, on the codec threads (ZipWorkerPool). Entries
    // go to the threads in consecutive batches of bounded size, so that the
    // memory in flight stays small; the targets of each batch that hold
    // nothing yet share one block for their contents, made on the caller
    // before the batch starts (shareBatchBlock). On a failure the entries before the
    // first failing one are extracted, later batches are not started, and
    // the failure of the lowest position in `entries` is raised: what
    // extracting them one after another would have raised. `progress`, when
    // set, is told after each entry or batch, and within an entry of at
    // least kPiecedEntryBytes (extracted by the caller alone, in pieces)
    // after each piece, with the bytes done so far. The deflated entries
    // that keep their form keep their compressed bytes in one block for the
    // whole call, each in its share, in the list's order.
    void extractFiles(const CZipExtractionList& entries, const ZipProgressSink& progress = {});

    // The fault the directory or the local header shows for the entry, or
    // null; only a reader that keeps faulty entries has any. Faults are few:
    // they are kept by entry, not in a slot of every entry. Safe to call
    // from several threads at once.
    const CZipException* entryFault(std::uint64_t index) const;
    // The fault found while the reader opened: for a reader that defers the
    // local headers, what the directory alone shows; null for the others.
    const CZipException* openFault(std::uint64_t index) const;

    // Where the entry's bytes lie in the file: its local header from
    // localHeaderOffset, its data from dataOffset(), up to entryEnd(), its
    // data descriptor included. Known for an entry without a fault.
    std::uint64_t dataOffset(std::uint64_t index) const
    {
        return m_entries[index].localHeaderOffset + m_entries[index].localLength;
    }
    std::uint64_t entryEnd(std::uint64_t index) const
    {
        return dataOffset(index) + m_entries[index].compressedSize + m_entries[index].descriptorLength;
    }

    // Hands the entry's data to `sink` in pieces of at most 256 KiB, read
    // and inflated as they go, so that memory stays bounded whatever the
    // entry's size; then checks the size and CRC-32. Raises what extractFile
    // raises, and the entry's fault, if it has one. Safe to call from
    // several threads at once.
    void streamFile(std::uint64_t index, const std::function<void(const unsigned char*, std::size_t)>& sink);

private:
    // The decompressor and the buffer for compressed bytes read from a disk
    // file. Extraction touches nothing else that changes, so entries can be
    // extracted side by side, each with a Codec of its own.
    struct Codec;
    // The buffers and the inflater of one streamFile() call, kept for the
    // next: taken from the spares, or made, and given back by ScratchReturn.
    struct StreamScratch;
    struct ScratchReturn
    {
        ZipArchiveReader* reader;
        void operator()(StreamScratch* scratch) const;
    };
    StreamScratch* takeScratch();
    // Bytes of one entry in the file: local header through data descriptor.
    struct EntrySpan;
    // What the reader keeps of each entry: what the checks and the
    // extraction use. The rest is decoded from the directory when asked for.
    struct PlacedEntry
    {
        // Sizes and offset after any ZIP64 extra field has been applied.
        std::uint64_t localHeaderOffset = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        // Where its central record starts in m_directory.
        std::uint64_t recordOffset = 0;
        std::uint32_t crc32 = 0;
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        // The bytes of its local header, name and extra field (at most
        // 30 + 2 * 65,535), and of its data descriptor; 0 until the local
        // header has been checked.
        std::uint32_t localLength : 24 = 0;
        std::uint32_t descriptorLength : 8 = 0;
        // A fault in m_openFaults.
        bool faulty = false;
        // Its central record does not parse (a fault of the directory).
        bool recordFaulty = false;
    };
    static_assert(sizeof(PlacedEntry) <= 48);

    void readCentralDirectory();
    void checkEntryLayout();
    void scanLocalHeaders(std::vector<std::string>& unread);
    // For a reader that defers the local headers: the checks the central
    // directory allows by itself, and the entries in the order of their
    // local header offsets.
    void checkPlacesFromDirectory();
    // Checks the entry's local header, and its bytes against its
    // neighbours', once; under m_deferredLock.
    void checkDeferredEntry(std::size_t index);
    // The entry's span, checking its local header; none when it is faulty.
    std::optional<EntrySpan> deferredSpan(std::size_t index);
    // The bytes the deflate stream starting at `offset` takes, when it ends
    // before the file does and inflates without fault.
    std::optional<std::uint64_t> deflatedLength(std::uint64_t offset) const;
    // Checks the entry's local header against its central record and notes
    // where its data starts; gives the bytes it takes.
    EntrySpan localSpan(ZipReadWindow& window, std::size_t index);
    // Notes the exception being handled as the entry's fault, or rethrows it
    // when the reader does not keep faulty entries; from any thread.
    void keepFault(std::size_t index, const CZipException& fault);
    // Notes a fault found while opening, on the opening thread alone.
    void setOpenFault(std::size_t index, const CZipException& fault);
    // The name's bytes in the entry's central record, when they are a plain
    // name (packageName() is they with `\` for `/`, a directory's perhaps
    // with a delimiter added); none for a record that does not parse.
    std::optional<std::string_view> plainRecordedName(std::size_t index) const;
    // The name's bytes in the entry's central record.
    std::string_view recordedName(std::size_t index) const;
    // The bytes of the entry's local header through its data descriptor,
    // once its local header has been checked.
    EntrySpan spanOf(std::size_t index) const;
    // How much of an entry's record decodedRecord() decodes: as
    // record(), centralRecord() or describedRecord() give it.
    enum class Detail
    {
        eWithLocalExtra,
        eCentral,
        eDescription
    };
    // The entry's record, the local extra fields read through `window` when
    // it is set, else from the file.
    EntryRecord decodedRecord(std::uint64_t index, Detail detail, ZipReadWindow* window) const;
    // The entry once it is known that its data can be extracted: a known
    // index, no fault, no encryption, a supported method and sizes that the
    // compressed data can hold.
    const PlacedEntry& extractable(std::uint64_t index) const;
    // Extracts the entry; a deflated one's compressed bytes go to
    // `keptBytes` too when it is set (its share of the call's kept block).
    void extractWith(Codec& codec, const CZipExtraction& entry, const std::shared_ptr<unsigned char>& keptBytes = {}) const;
    // The compressed bytes kept by the entries of one extractFiles call:
    // one allocation for all of them, rather than one per entry on the codec
    // threads, handed out in the list's order. Each entry's share is found
    // as it is extracted, so that the list holds no pointer to it.
    struct KeptBytes
    {
        std::shared_ptr<unsigned char[]> block;
        std::uint64_t next = 0; // where the next entry that keeps bytes starts
    };
    // Whether the extraction keeps the entry's compressed bytes: a deflated
    // entry, not empty, that keeps its form.
    bool keepsBytes(const CZipExtraction& entry) const;
    // The block for the compressed bytes that `entries` keep; null when
    // they keep none.
    KeptBytes keptBytesFor(const CZipExtractionList& entries) const;
    // The entry's share of `kept`'s block at `offset`, or null when it keeps
    // no bytes.
    std::shared_ptr<unsigned char> keptShare(const KeptBytes& kept, const CZipExtraction& entry,
                                             std::uint64_t offset) const;
    // Extracts a large entry as extractWith does, in pieces read and
    // inflated one after another (with zlib for a deflated one), calling
    // progress(bytesDone) after each with its bytes extracted so far; what
    // that raises ends the extraction, leaving the target empty.
    void extractInPieces(const CZipExtraction& entry, const std::shared_ptr<unsigned char>& keptBytes,
                         const std::function<void(std::uint64_t bytesDone)>& progress) const;
    // Extracts entries [begin, end) on the codec threads, calling
    // report(first, last) on the caller after each batch; `codecs` holds
    // the other threads' codecs, kept from one call to the next.
    void extractSideBySide(const CZipExtractionList& entries, std::size_t begin, std::size_t end,
                           std::vector<std::unique_ptr<Codec>>& codecs, KeptBytes& kept,
                           const std::function<void(std::size_t first, std::size_t last)>& report);
    // Whether extractable() finds nothing to raise for the entry.
    bool isExtractable(std::uint64_t index) const noexcept;
    // Gives the entries [begin, end) whose files hold nothing yet and whose
    // sizes passed the checks their shares of one new block, to be filled in
    // place; the block's hold, null when no entry takes a share or there is
    // no memory for the block.
    ZipMemBlockHold shareBatchBlock(const CZipExtractionList& entries, std::size_t begin,
                                    std::size_t end) const;

    CZipAbstractFile& m_file;
    // The central directory's bytes as read; the entries' records in it.
    std::unique_ptr<unsigned char[]> m_directory;
    std::size_t m_directorySize = 0;
    // What the archive's start is shifted by (bytes before it that the
    // recorded offsets leave out).
    std::uint64_t m_shift = 0;
    std::vector<PlacedEntry> m_entries;
    // For a reader made from the local headers: each entry's record, as
    // the scan decoded it (there is no directory to decode it from).
    std::vector<EntryRecord> m_scanned;
    // The faults of single entries found while opening, by index; not
    // changed once the reader is made.
    std::unordered_map<std::size_t, CZipException> m_openFaults;
    // Guards m_openFaults while the directory is parsed side by side.
    std::mutex m_openFaultsLock;
    bool m_keepsFaultyEntries;
    bool m_keepsRecordedExtra = false;
    // Where the central directory starts: every entry lies before it.
    std::uint64_t m_centralDirStart = 0;
    std::string m_comment;
    std::unique_ptr<Codec> m_codec;

    bool m_defersLocalHeaders = false;
    bool m_parsesOnOneThread = false;
    // The entries without a fault from the directory, by local header
    // offset, and each entry's place among them (npos for the others).
    std::vector<std::size_t> m_byOffset;
    std::vector<std::size_t> m_placeByOffset;
    // Guards what the deferred checks fill in: the entries' local lengths,
    // how far each one's checks have gone, and the faults they found.
    mutable std::mutex m_deferredLock;
    std::vector<char> m_localChecked; // per entry, how far its checks have gone
    std::unordered_map<std::size_t, CZipException> m_deferredFaults;
    std::unique_ptr<ZipReadWindow> m_deferredWindow;
    // The scratch of streamed reads that are over, one for each read that
    // went on at once.
    std::mutex m_scratchLock;
    std::vector<std::unique_ptr<StreamScratch>> m_spareScratch;
};

} // namespace ZipEngine
