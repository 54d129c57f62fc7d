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

    std::uint64_t count() const { return m_headers.size(); }
    EntryRecord* entry(std::uint64_t index)
    {
        return index < m_headers.size() ? &m_headers[index] : nullptr;
    }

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
    // after each piece, with the bytes done so far.
    void extractFiles(const std::vector<CZipExtraction>& entries, const ZipProgressSink& progress = {});

    // The fault the directory or the local header shows for the entry, or
    // null; only a reader that keeps faulty entries has any.
    const CZipException* entryFault(std::uint64_t index) const
    {
        return index < m_entryFaults.size() && m_entryFaults[index] ? &*m_entryFaults[index] : nullptr;
    }

    // Where the entry's bytes lie in the file: its local header from
    // entry()'s localHeaderOffset, its data from dataOffset(), up to
    // entryEnd(), its data descriptor included. Known for an entry without
    // a fault.
    std::uint64_t dataOffset(std::uint64_t index) const { return m_dataOffsets[index]; }
    std::uint64_t entryEnd(std::uint64_t index) const { return m_entryEnds[index]; }

    // Hands the entry's data to `sink` in pieces of at most 256 KiB, read
    // and inflated as they go, so that memory stays bounded whatever the
    // entry's size; then checks the size and CRC-32. Raises what extractFile
    // raises, and the entry's fault, if it has one. Safe to call from
    // several threads at once.
    void streamFile(std::uint64_t index, const std::function<void(const unsigned char*, std::size_t)>& sink);
    // Gives the deflated entries among `entries` that keep their form one
    // block for their compressed bytes, each its share in keptBytes: one
    // allocation for all of them, rather than one per entry on the codec
    // threads.
    void assignKeptBytes(std::vector<CZipExtraction>& entries) const;

private:
    // The decompressor and the buffer for compressed bytes read from a disk
    // file. Extraction touches nothing else that changes, so entries can be
    // extracted side by side, each with a Codec of its own.
    struct Codec;
    // Bytes of one entry in the file: local header through data descriptor.
    struct EntrySpan;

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
    // when the reader does not keep faulty entries.
    void keepFault(std::size_t index, const CZipException& fault);
    // The entry's header once it is known that its data can be extracted:
    // a known index, no fault, no encryption, a supported method and sizes
    // that the compressed data can hold.
    const EntryRecord& extractable(std::uint64_t index) const;
    void extractWith(Codec& codec, const CZipExtraction& entry) const;
    // Extracts a large entry as extractWith does, in pieces read and
    // inflated one after another (with zlib for a deflated one), calling
    // progress(bytesDone) after each with its bytes extracted so far; what
    // that raises ends the extraction, leaving the target empty.
    void extractInPieces(const CZipExtraction& entry, const std::function<void(std::uint64_t bytesDone)>& progress) const;
    // Extracts entries [begin, end) on the codec threads, calling
    // report(first, last) on the caller after each batch; `codecs` holds
    // the other threads' codecs, kept from one call to the next.
    void extractSideBySide(const std::vector<CZipExtraction>& entries, std::size_t begin, std::size_t end,
                           std::vector<std::unique_ptr<Codec>>& codecs,
                           const std::function<void(std::size_t first, std::size_t last)>& report);
    // Whether extractable() finds nothing to raise for the entry.
    bool isExtractable(std::uint64_t index) const noexcept;
    // Gives the entries [begin, end) whose files hold nothing yet and whose
    // sizes passed the checks their shares of one new block, to be filled in
    // place; the block's hold, null when no entry takes a share or there is
    // no memory for the block.
    ZipMemBlockHold shareBatchBlock(const std::vector<CZipExtraction>& entries, std::size_t begin,
                                    std::size_t end) const;

    CZipAbstractFile& m_file;
    std::vector<EntryRecord> m_headers;
    // Per entry, the file position of its data (after the local header).
    std::vector<std::uint64_t> m_dataOffsets;
    // Per entry, the file position after its data and data descriptor.
    std::vector<std::uint64_t> m_entryEnds;
    std::vector<std::optional<CZipException>> m_entryFaults;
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
    // Guards what the deferred checks fill in: the flags, spans, faults,
    // data offsets and local extra fields of the entries checked so far.
    std::mutex m_deferredLock;
    std::vector<char> m_localChecked; // per entry, how far its checks have gone
    std::vector<std::optional<EntrySpan>> m_deferredSpans;
    std::unique_ptr<ZipReadWindow> m_deferredWindow;
};

} // namespace ZipEngine
