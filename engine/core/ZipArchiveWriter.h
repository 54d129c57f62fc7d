// Writes a new archive sequentially: each entry's local header and data in
// the order the entries are added, the central directory when it is
// finished. With a pool of codec threads, file entries whose data lies in
// memory are queued and deflated side by side in bounded batches, then
// written in order; the archive is byte for byte the one written serially.
// An entry of kPiecedEntryBytes or more is deflated by itself, in pieces on
// the codec threads (ZipPiecedDeflate.h), with the progress sink told
// between them.
// What is written goes to the file in pieces of a few MiB, so that a write
// that fails may raise from a later call than the one whose entry it holds,
// or from finish(); the writer then takes no more entries.
#pragma once

#include "engine/core/ZipEntryRecord.h"
#include "engine/core/ZipProgressSink.h"
#include "engine/core/ZipWriteBuffer.h"
#include "engine/facade/ZipAbstractFile.h"
#include "engine/facade/ZipAddNewFileInfo.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZipEngine {

class ZipArchiveWriter
{
public:
    // Writes from the start of `out`, which must be empty and outlive the
    // writer; times come from `env`, which must outlive it too.
    ZipArchiveWriter(Velk::OS::Env& env, CZipAbstractFile& out);
    ~ZipArchiveWriter();

    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    std::uint64_t count() const { return m_headers.size(); }
    EntryRecord* entry(std::uint64_t index)
    {
        return index < m_headers.size() ? &m_headers[index] : nullptr;
    }

    // A data-less entry described by `header` (name, attributes, time), or
    // by the kept entry it carries, under its name.
    void addEmptyEntry(const EntryRecord& header);
    // A file entry with the whole content of the request's file. With codec
    // threads and a memory source that the request says is kept until the
    // end, the entry may be written only at a later call (its name and its
    // place among the entries are taken at once), and a failure may so
    // surface from a later call, as the first failure in entry order.
    // A request with a kept entry whose data is valid is written at once,
    // with the kept CRC-32 and, for a deflated entry, the kept compressed
    // bytes. When the request says its source is kept until the end, so
    // are those bytes (the kept entry with them), and they may go to the
    // file straight from where they lie, at a later call.
    void addFile(const CZipAddNewFileInfo& info);
    // An entry of another archive, `source`, as it lies there: `recorded` is
    // its header as a reader keeping recorded extra fields gives it; its
    // bytes run from recorded.localHeaderOffset through its data at
    // `dataOffset` to `end`, data descriptor included. They are copied as
    // they are, in bounded memory and without inflating anything; the
    // central record is the recorded one at the new offset, with the ZIP64
    // field that offset and the sizes need. With `newName` the local header
    // is written again under that name (the Unicode Path field left out of
    // both headers, bit 11 set for a name that is not plain ASCII), and the
    // data and descriptor copied after it.
    void copyEntry(const EntryRecord& recorded, const CZipAbstractFile& source, std::uint64_t dataOffset,
                   std::uint64_t end, const wchar_t* newName = nullptr);
    // The archive comment's bytes, written by finish().
    void setComment(std::string comment);

    // At least the bytes of the local and the central header that an entry
    // named with `nameLength` wide characters gets, written from `kept` (or
    // from nothing), with any ZIP64 field and a time of its own: with the
    // entry's data, an upper bound of what the entry adds to the archive.
    static std::uint64_t entryRecordsBound(std::size_t nameLength, const CZipKeptEntry* kept);
    // At least the bytes of the end records, with an archive comment of
    // `commentLength` bytes.
    static std::uint64_t endRecordsBound(std::size_t commentLength);
    // Writes the central directory and the end records.
    void finish();

    // Told after each file entry is written, and within a large entry
    // between its pieces, with the share of its bytes done.
    void setProgress(ZipProgressSink progress) { m_progress = std::move(progress); }

private:
    struct Codec;
    struct Encoded;
    struct QueuedEntry;

    // Checks and completes `header` for data of `size` bytes.
    void prepareEntry(EntryRecord& header, std::uint64_t size);
    void writeEntry(EntryRecord header, const unsigned char* data, std::uint64_t size, int level,
                    std::uint64_t replaceIndex);
    // Writes the kept entry's data under `header`: its compressed bytes, or
    // for a stored entry `data`, its content; `lasting` when that stays
    // where it is until the writer is finished.
    void writeKept(EntryRecord header, const CZipKeptEntry& kept, const unsigned char* data, bool lasting,
                   std::uint64_t replaceIndex);
    // Puts `header` at `slot`, or after the others when `slot` is past
    // them; gives where it went.
    std::uint64_t placeHeader(EntryRecord header, std::uint64_t slot);
    // Writes the entry and places its header at `slot`; `bytesReported` of
    // its uncompressed bytes were reported to the progress sink already.
    void emitEntry(EntryRecord& header, const Encoded& encoded, std::uint64_t slot,
                   std::uint64_t bytesReported = 0);
    // Calls step(offset, length) for the `count` bytes of an entry of
    // `entryBytes` uncompressed bytes (read or written), in pieces of
    // kPiecedEntryBytes, and between them tells the progress sink the share
    // of the entry done (at least `bytesReported`), so that it can stop
    // a large read or write early.
    void runInPieces(std::uint64_t count, std::uint64_t entryBytes, std::uint64_t bytesReported,
                     const std::function<void(std::uint64_t offset, std::uint64_t length)>& step);
    // Tells the progress sink that `entryBytesDone` bytes of the entry
    // under way are done.
    void notePartial(std::uint64_t entryBytesDone);
    // The CRC-32 and, at a nonzero level, the deflated form into `out`
    // (room for `size` - 1 bytes) when that is smaller.
    static Encoded encode(Codec& codec, const unsigned char* data, std::uint64_t size, int level, unsigned char* out);
    // Deflates the queued entries on the pool and writes them in order.
    void drain();
    // Raises when no more entries can be written.
    void requireAccepting() const;
    // Counts an entry written, for the progress sink.
    void noteWritten(const EntryRecord& header);

    Velk::OS::Env& m_env;
    // Gathers what is written into pieces: a failed write may so surface
    // from a later call than the one that gave its bytes, or from finish().
    ZipWriteBuffer m_output;
    // A deque: no spare capacity, no copying as it grows, and the headers
    // handed out by entry() stay where they are.
    std::deque<EntryRecord> m_headers;
    std::unique_ptr<Codec> m_codec;
    // Codec threads, the caller's included, which uses m_codec; the other
    // threads' codecs are made when they first take work.
    unsigned m_threads;
    std::vector<std::unique_ptr<Codec>> m_workerCodecs;
    std::vector<QueuedEntry> m_queue;
    std::uint64_t m_queuedBytes = 0;
    std::string m_comment;
    ZipProgressSink m_progress;
    std::uint64_t m_entriesWritten = 0;
    std::uint64_t m_bytesWritten = 0; // uncompressed, of the file entries
    // The central directory is written: nothing can be added any more.
    bool m_finished = false;
    // A write failed part-way, so that the offsets no longer describe the
    // output: no further records make sense.
    bool m_broken = false;
};

} // namespace ZipEngine
