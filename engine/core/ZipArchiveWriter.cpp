#include "engine/core/ZipArchiveWriter.h"

#include "engine/core/ZipExtraFields.h"
#include "engine/core/ZipKeptEntry.h"
#include "engine/core/ZipPiecedDeflate.h"
#include "engine/core/ZipRaise.h"
#include "engine/core/ZipRecords.h"
#include "engine/core/ZipWorkerPool.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace ZipEngine {

using namespace Format;

namespace {

// "Version made by": UNIX, format version 6.3 (UTF-8 names).
constexpr std::uint16_t kVersionMadeBy = static_cast<std::uint16_t>((kHostUnix << 8) | 63);
// "Version needed to extract": deflate and directories (2.0), ZIP64 (4.5).
constexpr std::uint16_t kVersionNeededDefault = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;

constexpr int kDefaultLevel = 6;
constexpr int kHighestLevel = 12;

bool needs64(std::uint64_t v)
{
    return v >= kMax32;
}

std::uint32_t clamp32(std::uint64_t v)
{
    return needs64(v) ? kMax32 : static_cast<std::uint32_t>(v);
}

bool isPlainAscii(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint16_t versionNeeded(const EntryRecord& header)
{
    const bool zip64 = needs64(header.uncompressedSize) || needs64(header.compressedSize) ||
                       needs64(header.localHeaderOffset);
    return zip64 ? kVersionNeededZip64 : kVersionNeededDefault;
}

// Appends a header record, then the entry's name and extra fields: the
// ZIP64 field with the values of `header` that `wide` picks, in their order,
// unless it picks none, then the descriptive fields `extra`, as many as fit.
template <class Record, class Pick>
void appendHeader(std::vector<unsigned char>& bytes, Record record, const EntryRecord& header,
                  const std::string& extra, Pick&& wide)
{
    const auto values = zip64Values(header);
    const auto wideCount = static_cast<std::size_t>(std::count_if(values.begin(), values.end(), wide));
    const std::size_t zip64Size = wideCount * sizeof(std::uint64_t);
    const std::size_t zip64Length = wideCount != 0 ? ExtraFields::kFieldHeaderSize + zip64Size : 0;
    // Descriptive fields that would take the block past its 16-bit length
    // are left out.
    std::string trimmed;
    const std::string* descriptive = &extra;
    if (zip64Length + extra.size() > kMax16) {
        trimmed = ExtraFields::fitted(extra, kMax16 - zip64Length);
        descriptive = &trimmed;
    }
    const std::size_t extraLength = zip64Length + descriptive->size();

    record.entry.nameLength = static_cast<std::uint16_t>(header.rawName.size());
    record.entry.extraLength = static_cast<std::uint16_t>(extraLength);
    appendRecord(bytes, record);
    bytes.insert(bytes.end(), header.rawName.begin(), header.rawName.end());
    if (wideCount != 0) {
        ExtraFields::appendFieldHeader(bytes, kExtraZip64, static_cast<std::uint16_t>(zip64Size));
        for (const std::uint64_t* value : values) {
            if (wide(value))
                appendLittleEndian(bytes, *value);
        }
    }
    bytes.insert(bytes.end(), descriptive->begin(), descriptive->end());
}

// The central record of `header` with its 32-bit sizes and offset at most
// kMax32, the mark of a value in the ZIP64 field. The local record shares its
// entry fields.
CentralHeader centralRecordOf(const EntryRecord& header)
{
    CentralHeader record;
    forEachPlainCentralField(header, record, [](const auto& field, auto& recorded) { recorded = field; });
    record.entry.compressedSize = clamp32(header.compressedSize);
    record.entry.uncompressedSize = clamp32(header.uncompressedSize);
    record.localHeaderOffset = clamp32(header.localHeaderOffset);
    return record;
}

void appendLocalRecord(std::vector<unsigned char>& bytes, const EntryRecord& header)
{
    // A local ZIP64 field carries both sizes whenever either needs it.
    const bool zip64Sizes = needs64(header.uncompressedSize) || needs64(header.compressedSize);
    LocalHeader record{centralRecordOf(header).entry};
    if (zip64Sizes) {
        record.entry.compressedSize = kMax32;
        record.entry.uncompressedSize = kMax32;
    }
    appendHeader(bytes, record, header, header.localExtra,
                 [&](const std::uint64_t* value) { return zip64Sizes && value != &header.localHeaderOffset; });
}

void appendCentralRecord(std::vector<unsigned char>& bytes, const EntryRecord& header)
{
    // The central ZIP64 field holds exactly the values that did not fit.
    CentralHeader record = centralRecordOf(header);
    record.commentLength = static_cast<std::uint16_t>(header.comment.size());
    appendHeader(bytes, record, header, header.centralExtra,
                 [](const std::uint64_t* value) { return needs64(*value); });
    bytes.insert(bytes.end(), header.comment.begin(), header.comment.end());
}

void appendEndRecords(std::vector<unsigned char>& bytes, std::uint64_t count, std::uint64_t directoryOffset,
                      std::uint64_t directorySize, const std::string& comment)
{
    Zip64EndOfCentralDir end64;
    end64.remainingSize = kZip64EndOfCentralDirSize - sizeof end64.kSignature - sizeof end64.remainingSize;
    end64.versionMadeBy = kVersionMadeBy;
    end64.versionNeeded = kVersionNeededZip64;
    end64.entriesOnDisk = count;
    end64.totalEntries = count;
    end64.centralDirSize = directorySize;
    end64.centralDirOffset = directoryOffset;
    if (count >= kMax16 || needs64(directoryOffset) || needs64(directorySize)) {
        appendRecord(bytes, end64);
        Zip64Locator locator;
        locator.endRecordOffset = directoryOffset + directorySize;
        locator.totalDisks = 1;
        appendRecord(bytes, locator);
    }
    // A value too large for its field is there at its maximum, which tells
    // readers to take it from the ZIP64 end record.
    EndOfCentralDir end;
    forEachDirectoryField(end, end64, [](auto& narrow, const auto& wide) {
        using Narrow = std::remove_reference_t<decltype(narrow)>;
        narrow = static_cast<Narrow>(std::min<std::uint64_t>(wide, fieldMax(narrow)));
    });
    end.commentLength = static_cast<std::uint16_t>(comment.size());
    appendRecord(bytes, end);
    bytes.insert(bytes.end(), comment.begin(), comment.end());
}

// The header of a new entry named `name`. With a kept entry it starts from
// that entry's: attributes, host byte, comment and descriptive extra
// fields, and with `keptTime` its time too. A `time` of -1 is the kept time
// with `keptTime`, else the time of the call; a `mode` of 0 the kept
// attributes, else the default of the entry's kind. A time of its own
// goes into every kept time field (see ExtraFields::withModificationTime).
// The time of the call and the local time come from `env`.
EntryRecord entryHeader(Velk::OS::Env& env, const wchar_t* name, const CZipKeptEntry* kept, bool keptTime,
                        std::int64_t time, std::uint32_t mode)
{
    EntryRecord entry;
    if (kept != nullptr)
        entry = kept->record();
    entry.setName(name);
    if (mode == 0 && kept == nullptr)
        mode = entry.isDirectory() ? kDefaultDirectoryMode : kDefaultFileMode;
    if (mode != 0) {
        entry.versionMadeBy = kVersionMadeBy;
        entry.setSystemAttributes(mode);
    }
    if (kept != nullptr && keptTime && time == -1)
        return entry;
    if (time == -1)
        time = env.currentTime();
    entry.timeStamp = time;
    toDosTime(env, time, entry.dosDate, entry.dosTime);
    entry.localExtra = ExtraFields::withModificationTime(entry.localExtra, time);
    entry.centralExtra = ExtraFields::withModificationTime(entry.centralExtra, time);
    return entry;
}

// Marks a writer broken unless the work it guards is done completely: after
// a write failed part-way the offsets no longer describe the output.
class CompletionGuard
{
public:
    explicit CompletionGuard(bool& broken) : m_broken(broken) { m_broken = true; }
    ~CompletionGuard()
    {
        if (m_completed)
            m_broken = false;
    }
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;

    void completed() { m_completed = true; }

private:
    bool& m_broken;
    bool m_completed = false;
};

} // namespace

// A compressor (reallocated only when an entry asks for another level) and,
// for serial writing, one scratch buffer for compressed data.
struct ZipArchiveWriter::Codec
{
    Codec() = default;
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    ~Codec() { libdeflate_free_compressor(m_compressor); }

    // Deflates `size` bytes into `out`, which holds `size` - 1 bytes: output
    // that does not fit is useless. Gives the compressed size, or 0 when
    // that is not smaller than the input.
    std::size_t deflate(const unsigned char* data, std::size_t size, int level, unsigned char* out)
    {
        if (m_compressor == nullptr || m_compressorLevel != level) {
            libdeflate_free_compressor(m_compressor);
            m_compressor = libdeflate_alloc_compressor(level);
            m_compressorLevel = level;
            if (m_compressor == nullptr)
                throw std::bad_alloc();
        }
        return libdeflate_deflate_compress(m_compressor, data, size, out, size - 1);
    }

    unsigned char* scratchFor(std::size_t size)
    {
        if (m_scratchSize < size) {
            m_scratch.reset(); // free the old buffer before taking a larger one
            m_scratchSize = 0;
            m_scratch.reset(new unsigned char[size]);
            m_scratchSize = size;
        }
        return m_scratch.get();
    }

private:
    libdeflate_compressor* m_compressor = nullptr;
    int m_compressorLevel = 0;
    std::unique_ptr<unsigned char[]> m_scratch;
    std::size_t m_scratchSize = 0;
};

// An entry's data as it goes into the archive: stored or deflated.
struct ZipArchiveWriter::Encoded
{
    std::uint32_t crc = 0;
    std::uint16_t method = kMethodStored;
    const unsigned char* payload = nullptr;
    std::uint64_t payloadSize = 0;
    // The payload stays where it is until the writer is finished, so that
    // it can go out without being gathered into the output's pieces.
    bool lasting = false;
};

namespace {

struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};

// Queued entries go to the pool in batches of about 8 MiB of input or 4096
// entries, so that the deflated data waiting to be written stays small;
// small entries are handed to a thread in groups of about 256 KiB of input,
// however many they are.
constexpr WorkSlicing kSlicing{8u << 20, 4096, 256u << 10, std::numeric_limits<std::size_t>::max()};
// The output goes to the file in pieces of about this size, except into a
// memory file, where a write is a copy with no system call to save: there
// each record and each entry's data goes straight.
constexpr std::size_t kWritePieceBytes = 4u << 20;

std::size_t writePieceBytesFor(const CZipAbstractFile& out)
{
    return dynamic_cast<const CZipMemFile*>(&out) != nullptr ? 0 : kWritePieceBytes;
}

} // namespace

struct ZipArchiveWriter::QueuedEntry
{
    EntryRecord header;
    const unsigned char* data;
    std::uint64_t size;
    int level;
    std::uint64_t slot;
    Encoded encoded;
    std::unique_ptr<unsigned char, FreeDeleter> deflated;
};

ZipArchiveWriter::ZipArchiveWriter(Velk::OS::Env& env, CZipAbstractFile& out)
    : m_env(env), m_output(out, writePieceBytesFor(out)), m_codec(std::make_unique<Codec>()),
      m_threads(ZipWorkerPool::configuredThreads())
{
}

ZipArchiveWriter::~ZipArchiveWriter() = default;

ZipArchiveWriter::Encoded ZipArchiveWriter::encode(Codec& codec, const unsigned char* data, std::uint64_t size,
                                                   int level, unsigned char* out)
{
    Encoded encoded;
    encoded.crc = size == 0 ? 0 : libdeflate_crc32(0, data, static_cast<std::size_t>(size));
    encoded.payload = data;
    encoded.payloadSize = size;
    if (level != 0 && size != 0) {
        const std::size_t deflated = codec.deflate(data, static_cast<std::size_t>(size), level, out);
        if (deflated != 0) {
            encoded.method = kMethodDeflate;
            encoded.payload = out;
            encoded.payloadSize = deflated;
        }
    }
    return encoded;
}

void ZipArchiveWriter::requireAccepting() const
{
    if (m_finished || m_broken)
        raise(CZipException::eInvalidArgument, "archive writer: no entries can be added any more");
}

void ZipArchiveWriter::noteWritten(const EntryRecord& header)
{
    if (header.isDirectory())
        return;
    ++m_entriesWritten;
    m_bytesWritten += header.uncompressedSize;
    if (m_progress)
        m_progress(m_entriesWritten, m_bytesWritten);
}

void ZipArchiveWriter::notePartial(std::uint64_t entryBytesDone)
{
    if (m_progress)
        m_progress(m_entriesWritten, m_bytesWritten + entryBytesDone);
}

void ZipArchiveWriter::runInPieces(std::uint64_t count, std::uint64_t entryBytes, std::uint64_t bytesReported,
                                   const std::function<void(std::uint64_t offset, std::uint64_t length)>& step)
{
    std::uint64_t offset = 0;
    while (count - offset > kPiecedEntryBytes) {
        step(offset, kPiecedEntryBytes);
        offset += kPiecedEntryBytes;
        const double share = static_cast<double>(offset) / static_cast<double>(count);
        notePartial(std::max(bytesReported, static_cast<std::uint64_t>(share * static_cast<double>(entryBytes))));
    }
    step(offset, count - offset);
}

void ZipArchiveWriter::copyEntry(const EntryRecord& recorded, const CZipAbstractFile& source,
                                 std::uint64_t dataOffset, std::uint64_t end, const wchar_t* newName)
{
    drain(); // entries go out in the order they came
    requireAccepting();
    const std::uint64_t begin = recorded.localHeaderOffset;
    if (begin > dataOffset || dataOffset > end)
        raise(CZipException::eInvalidArgument, "archive writer: entry bytes out of order");
    EntryRecord header = recorded;
    std::uint64_t copiedFrom = begin;
    std::vector<unsigned char> local;
    if (newName != nullptr) {
        header.setName(newName);
        if (header.rawName.empty() || header.rawName.size() > kMax16)
            raise(CZipException::eInvalidArgument, "archive writer: entry name empty or longer than 65535 bytes");
        const auto withoutUnicodePath = [](std::uint16_t id) { return id != kExtraUnicodePath; };
        header.flags = static_cast<std::uint16_t>((header.flags & ~kFlagUtf8) |
                                                    (isPlainAscii(header.rawName) ? 0 : kFlagUtf8));
        header.centralExtra = ExtraFields::filtered(header.centralExtra, withoutUnicodePath);

        // The recorded local header, its name and extra field: the caller's
        // reader has checked that they lie whole before the data.
        std::vector<unsigned char> recordedLocal(static_cast<std::size_t>(dataOffset - begin));
        if (recordedLocal.size() < kLocalHeaderSize)
            raise(CZipException::eInvalidArgument, "archive writer: local header out of bounds");
        source.ReadAt(begin, recordedLocal.data(), recordedLocal.size());
        LocalHeader record = readRecord<LocalHeader>(recordedLocal.data());
        const std::size_t extraAt = kLocalHeaderSize + record.entry.nameLength;
        if (extraAt + record.entry.extraLength > recordedLocal.size())
            raise(CZipException::eBadArchive, "local header runs past the entry's data");
        const std::string extra = ExtraFields::filtered(
            bytesView(recordedLocal.data() + extraAt, record.entry.extraLength), withoutUnicodePath);
        record.entry.flags =
            static_cast<std::uint16_t>((record.entry.flags & ~kFlagUtf8) | (header.flags & kFlagUtf8));
        record.entry.nameLength = static_cast<std::uint16_t>(header.rawName.size());
        record.entry.extraLength = static_cast<std::uint16_t>(extra.size());
        appendRecord(local, record);
        local.insert(local.end(), header.rawName.begin(), header.rawName.end());
        local.insert(local.end(), extra.begin(), extra.end());
        copiedFrom = dataOffset;
    }

    CompletionGuard guard(m_broken);
    header.localHeaderOffset = m_output.offset();
    m_output.write(local.data(), local.size());
    runInPieces(end - copiedFrom, header.uncompressedSize, 0, [&](std::uint64_t offset, std::uint64_t length) {
        m_output.copyFrom(source, copiedFrom + offset, length);
    });
    // The recorded version stays unless the new offset needs ZIP64.
    header.versionNeeded = std::max(recorded.versionNeeded, versionNeeded(header));
    noteWritten(header);
    placeHeader(std::move(header), ZIP_FILE_INDEX_UNSPECIFIED);
    guard.completed();
}

void ZipArchiveWriter::addEmptyEntry(const EntryRecord& header)
{
    drain(); // entries go out in the order they came
    const CZipKeptEntry* kept = header.keptEntry.get();
    // Without a kept entry a header always has a time: the DOS fields'.
    const std::int64_t time = header.timeStamp ? *header.timeStamp : (kept ? -1 : header.modificationTime(m_env));
    writeEntry(entryHeader(m_env, header.fileName.c_str(), kept, true, time, header.systemAttributes), nullptr, 0, 0,
               ZIP_FILE_INDEX_UNSPECIFIED);
}

void ZipArchiveWriter::addFile(const CZipAddNewFileInfo& info)
{
    if (info.m_file == nullptr)
        raise(CZipException::eInvalidArgument, "archive writer: no source file");
    const int level = info.m_compressionLevel == -1 ? kDefaultLevel : info.m_compressionLevel;
    if (level < 0 || level > kHighestLevel)
        raise(CZipException::eInvalidArgument,
              "archive writer: compression level " + std::to_string(info.m_compressionLevel));

    CZipAbstractFile& source = *info.m_file;
    const std::uint64_t size = source.GetLength();
    const CZipKeptEntry* kept = info.m_keptEntry.get();
    const bool keptData = kept != nullptr && info.m_keptDataValid && kept->uncompressedSize() == size;
    const std::uint32_t mode =
        info.m_systemAttributes != 0 || kept != nullptr ? info.m_systemAttributes : kDefaultFileMode;
    EntryRecord entry =
        entryHeader(m_env, info.m_fileNameInZip.c_str(), kept, keptData, info.m_modificationTime, mode);

    // A deflated entry's kept bytes go out as they are: no source bytes needed.
    if (keptData && kept->method() != kMethodStored) {
        drain(); // entries go out in the order they came
        writeKept(std::move(entry), *kept, nullptr, info.m_sourceKeptUntilClose, info.m_replaceIndex);
        return;
    }

    // The data is read in place when it lies in memory, else copied once.
    const unsigned char* data = source.GetDirectData();
    std::unique_ptr<unsigned char[]> copy;
    if (data == nullptr && size != 0) {
        if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
            raise(CZipException::eTooLarge, "archive writer: source beyond the address space");
        copy.reset(new unsigned char[size]);
        // A large source is read in pieces, with the progress sink asked
        // between them, so that it can stop a long read.
        runInPieces(size, 0, 0, [&](std::uint64_t offset, std::uint64_t length) {
            source.ReadAt(offset, copy.get() + offset, length);
        });
        data = copy.get();
    }
    if (keptData) {
        drain();
        writeKept(std::move(entry), *kept, data, copy == nullptr && info.m_sourceKeptUntilClose,
                  info.m_replaceIndex);
        return;
    }
    // A large entry is deflated in pieces on the codec threads by itself.
    if (copy != nullptr || size == 0 || m_threads == 1 || !info.m_sourceKeptUntilClose ||
        size >= kPiecedEntryBytes) {
        drain(); // entries go out in the order they came
        writeEntry(std::move(entry), data, size, level, info.m_replaceIndex);
        return;
    }
    // Room first, so that queuing cannot fail once the slot is taken.
    if (m_queue.size() == m_queue.capacity())
        m_queue.reserve(std::max<std::size_t>(16, m_queue.size() * 2));
    prepareEntry(entry, size);
    CompletionGuard guard(m_broken);
    // The entry takes its place at once, so that its name can be asked for
    // before it is written.
    const std::uint64_t slot = placeHeader(entry, info.m_replaceIndex);
    m_queue.push_back(QueuedEntry{std::move(entry), data, size, level, slot, Encoded{}, nullptr});
    m_queuedBytes += size;
    guard.completed();
    if (kSlicing.batchFull(m_queuedBytes, m_queue.size()))
        drain();
}

void ZipArchiveWriter::writeKept(EntryRecord header, const CZipKeptEntry& kept, const unsigned char* data,
                                 bool lasting, std::uint64_t replaceIndex)
{
    prepareEntry(header, kept.uncompressedSize());
    // The kept bytes still say which deflate option made them.
    if (kept.method() != kMethodStored)
        header.flags |= kept.flags() & kFlagDeflateOptions;
    Encoded encoded;
    encoded.crc = kept.crc32();
    encoded.method = kept.method();
    encoded.payload = kept.method() == kMethodStored ? data : kept.compressed();
    encoded.payloadSize = kept.compressedSize();
    encoded.lasting = lasting;
    CompletionGuard guard(m_broken);
    emitEntry(header, encoded, replaceIndex);
    guard.completed();
}

void ZipArchiveWriter::prepareEntry(EntryRecord& header, std::uint64_t size)
{
    requireAccepting();
    if (header.rawName.empty())
        raise(CZipException::eInvalidArgument, "archive writer: entry without a name");
    if (header.rawName.size() > kMax16)
        raise(CZipException::eTooLarge, "archive writer: entry name longer than 65535 bytes");
    if (header.comment.size() > kMax16)
        raise(CZipException::eTooLarge, "archive writer: entry comment longer than 65535 bytes");
    header.flags = isPlainAscii(header.rawName) ? 0 : kFlagUtf8;
    header.uncompressedSize = size;
}

void ZipArchiveWriter::writeEntry(EntryRecord header, const unsigned char* data, std::uint64_t size, int level,
                                  std::uint64_t replaceIndex)
{
    prepareEntry(header, size);
    CompletionGuard guard(m_broken);
    unsigned char* out = level != 0 && size != 0 ? m_codec->scratchFor(size - 1) : nullptr;
    if (level == 0 || size < kPiecedEntryBytes) {
        emitEntry(header, encode(*m_codec, data, size, level, out), replaceIndex);
        guard.completed();
        return;
    }
    const PiecedDeflateResult deflated =
        deflateInPieces(data, size, level, m_threads, out, [&](std::uint64_t done) { notePartial(done); });
    Encoded encoded;
    encoded.crc = deflated.crc;
    encoded.payload = data;
    encoded.payloadSize = size;
    if (deflated.deflatedSize != 0) {
        encoded.method = kMethodDeflate;
        encoded.payload = out;
        encoded.payloadSize = deflated.deflatedSize;
    }
    emitEntry(header, encoded, replaceIndex, size);
    guard.completed();
}

std::uint64_t ZipArchiveWriter::placeHeader(EntryRecord header, std::uint64_t slot)
{
    if (slot < m_headers.size()) {
        m_headers[slot] = std::move(header);
        return slot;
    }
    m_headers.push_back(std::move(header));
    return m_headers.size() - 1;
}

void ZipArchiveWriter::emitEntry(EntryRecord& header, const Encoded& encoded, std::uint64_t slot,
                                 std::uint64_t bytesReported)
{
    header.localHeaderOffset = m_output.offset();
    header.crc32 = encoded.crc;
    header.method = encoded.method;
    header.compressedSize = encoded.payloadSize;
    header.versionNeeded = versionNeeded(header);

    appendLocalRecord(m_output.pending(), header);
    m_output.gathered();
    runInPieces(encoded.payloadSize, header.uncompressedSize, bytesReported,
                [&](std::uint64_t offset, std::uint64_t length) {
                    if (encoded.lasting)
                        m_output.writeLasting(encoded.payload + offset, length);
                    else
                        m_output.write(encoded.payload + offset, length);
                });
    // Replacing an entry already written points its central record at the
    // new data; the old local record stays behind, unreferenced.
    noteWritten(header);
    placeHeader(std::move(header), slot);
}

void ZipArchiveWriter::drain()
{
    if (m_queue.empty())
        return;
    std::vector<QueuedEntry> batch;
    batch.swap(m_queue);
    m_queuedBytes = 0;
    // Whatever happens below, the entries are written completely or the
    // writer takes no more.
    CompletionGuard guard(m_broken);

    m_workerCodecs.resize(m_threads);

    // The output buffers are taken here, not on the workers: memory freed
    // in a worker's own allocator arena stays with that arena, so buffers
    // taken there would leave every thread holding its largest entry's
    // worth. Each has room for size - 1 bytes; pages that deflating does
    // not reach are never touched, and the buffer shrinks to fit.
    for (QueuedEntry& entry : batch) {
        if (entry.level == 0)
            continue;
        entry.deflated.reset(static_cast<unsigned char*>(std::malloc(std::max<std::uint64_t>(entry.size - 1, 1))));
        if (!entry.deflated)
            throw std::bad_alloc();
    }

    // The queue is one batch: it is drained as soon as it fills one.
    ZipWorkerPool::shared().runSliced(
        m_threads, batch.size(), kSlicing, [&](std::size_t i) { return batch[i].size; },
        [&](unsigned slot, std::size_t i) {
            if (slot != 0 && !m_workerCodecs[slot])
                m_workerCodecs[slot] = std::make_unique<Codec>();
            QueuedEntry& entry = batch[i];
            entry.encoded = encode(slot == 0 ? *m_codec : *m_workerCodecs[slot], entry.data, entry.size, entry.level,
                                   entry.deflated.get());
            if (entry.encoded.method == kMethodStored) {
                entry.deflated.reset();
            } else if (auto* shrunk = static_cast<unsigned char*>(
                           std::realloc(entry.deflated.get(), entry.encoded.payloadSize))) {
                entry.deflated.release();
                entry.deflated.reset(shrunk);
                entry.encoded.payload = shrunk;
            }
        },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                emitEntry(batch[i].header, batch[i].encoded, batch[i].slot);
                batch[i].deflated.reset();
            }
        });
    guard.completed();
}

std::uint64_t ZipArchiveWriter::entryRecordsBound(std::size_t nameLength, const CZipKeptEntry* kept)
{
    // A wide character is at most 4 bytes of UTF-8; a ZIP64 field holds at
    // most three values; a time of its own adds one extended timestamp
    // (ExtraFields::withModificationTime) to each header.
    constexpr std::uint64_t kZip64FieldBound = ExtraFields::kFieldHeaderSize + 3 * sizeof(std::uint64_t);
    constexpr std::uint64_t kTimeFieldBound = ExtraFields::kFieldHeaderSize + 1 + sizeof(std::uint32_t);
    constexpr std::uint64_t kPerHeader = kZip64FieldBound + kTimeFieldBound;
    const std::uint64_t nameBytes = 4 * static_cast<std::uint64_t>(nameLength);
    return kLocalHeaderSize + kCentralHeaderSize + 2 * (nameBytes + kPerHeader) + (kept ? kept->textBytes() : 0);
}

std::uint64_t ZipArchiveWriter::endRecordsBound(std::size_t commentLength)
{
    return kZip64EndOfCentralDirSize + kZip64LocatorSize + kEndOfCentralDirSize + commentLength;
}

void ZipArchiveWriter::setComment(std::string comment)
{
    if (comment.size() > kMax16)
        raise(CZipException::eTooLarge, "archive writer: archive comment longer than 65535 bytes");
    m_comment = std::move(comment);
}

void ZipArchiveWriter::finish()
{
    drain();
    if (m_finished || m_broken)
        raise(CZipException::eInvalidArgument, "archive writer: finished already, or a write failed");
    m_finished = true;
    const std::uint64_t directoryOffset = m_output.offset();
    // The directory goes out in pieces, so that it is never held whole.
    for (const EntryRecord& header : m_headers) {
        appendCentralRecord(m_output.pending(), header);
        m_output.gathered();
    }
    const std::uint64_t directorySize = m_output.offset() - directoryOffset;
    appendEndRecords(m_output.pending(), m_headers.size(), directoryOffset, directorySize, m_comment);
    m_output.flush();
}

} // namespace ZipEngine
