#include "ZipArchiveWriter.h"

#include "Env.h"
#include "ZipFormat.h"
#include "ZipPlatform.h"
#include "ZipWorkerPool.h"

#include <ZipEngine/ZipException.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <string>

using namespace ZipFormat;

namespace {

// "Version made by": UNIX, format version 6.3 (UTF-8 names).
constexpr std::uint16_t kVersionMadeBy = static_cast<std::uint16_t>((kHostUnix << 8) | 63);
// "Version needed to extract": deflate and directories (2.0), ZIP64 (4.5).
constexpr std::uint16_t kVersionNeededDefault = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;

constexpr int kDefaultLevel = 6;
constexpr int kHighestLevel = 12;

// Extended timestamp: flag "modification time present" and a 32-bit time.
constexpr std::uint8_t kTimestampHasModTime = 0x01;
constexpr std::uint16_t kTimestampDataSize = 5;

[[noreturn]] void raise(CZipException::ECause cause, const std::string& message)
{
    throw CZipException(cause, "archive writer: " + message);
}

// Little-endian record fields, appended to a byte vector.
class RecordBuilder
{
public:
    explicit RecordBuilder(std::vector<unsigned char>& out) : m_out(out) {}

    void put8(std::uint64_t v) { putLittleEndian(v, 1); }
    void put16(std::uint64_t v) { putLittleEndian(v, 2); }
    void put32(std::uint64_t v) { putLittleEndian(v, 4); }
    void put64(std::uint64_t v) { putLittleEndian(v, 8); }
    void putBytes(const std::string& bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }

private:
    void putLittleEndian(std::uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            m_out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }

    std::vector<unsigned char>& m_out;
};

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

bool hasTimestampExtra(std::int64_t modTime)
{
    return modTime >= std::numeric_limits<std::int32_t>::min() && modTime <= std::numeric_limits<std::int32_t>::max();
}

// The extended-timestamp extra field: the modification time, UTC. The local
// and the central copy are the same since only that time is carried.
void putTimestampExtra(RecordBuilder& record, std::int64_t modTime)
{
    if (!hasTimestampExtra(modTime))
        return;
    record.put16(kExtraExtendedTimestamp);
    record.put16(kTimestampDataSize);
    record.put8(kTimestampHasModTime);
    record.put32(static_cast<std::uint32_t>(static_cast<std::int32_t>(modTime)));
}

std::uint16_t versionNeeded(const CZipFileHeader& header)
{
    const bool zip64 = needs64(header.m_uUncomprSize) || needs64(header.m_uComprSize) || needs64(header.m_uOffset);
    return zip64 ? kVersionNeededZip64 : kVersionNeededDefault;
}

// The fields from "version needed" to the CRC-32, alike in the local and
// the central header.
void putSharedFields(RecordBuilder& record, const CZipFileHeader& header)
{
    record.put16(header.m_uVersionNeeded);
    record.put16(header.m_uFlag);
    record.put16(header.m_uMethod);
    record.put16(header.m_uModTime);
    record.put16(header.m_uModDate);
    record.put32(header.m_uCrc32);
}

std::vector<unsigned char> localRecord(const CZipFileHeader& header)
{
    // A local ZIP64 field carries both sizes whenever either needs it.
    const bool zip64Sizes = needs64(header.m_uUncomprSize) || needs64(header.m_uComprSize);
    std::vector<unsigned char> bytes;
    RecordBuilder record(bytes);
    record.put32(kLocalHeaderSignature);
    putSharedFields(record, header);
    record.put32(zip64Sizes ? kMax32 : header.m_uComprSize);
    record.put32(zip64Sizes ? kMax32 : header.m_uUncomprSize);
    record.put16(header.m_rawName.size());
    const std::size_t extraLengthAt = bytes.size();
    record.put16(0);
    record.putBytes(header.m_rawName);
    const std::size_t extraStart = bytes.size();
    if (zip64Sizes) {
        record.put16(kExtraZip64);
        record.put16(16);
        record.put64(header.m_uUncomprSize);
        record.put64(header.m_uComprSize);
    }
    putTimestampExtra(record, header.GetModificationTime());
    store16(bytes.data() + extraLengthAt, static_cast<std::uint16_t>(bytes.size() - extraStart));
    return bytes;
}

void appendCentralRecord(std::vector<unsigned char>& bytes, const CZipFileHeader& header)
{
    RecordBuilder record(bytes);
    record.put32(kCentralHeaderSignature);
    record.put16(header.m_uVersionMadeBy);
    putSharedFields(record, header);
    record.put32(clamp32(header.m_uComprSize));
    record.put32(clamp32(header.m_uUncomprSize));
    record.put16(header.m_rawName.size());
    const std::size_t extraLengthAt = bytes.size();
    record.put16(0); // extra field length, filled in below
    record.put16(0); // comment length
    record.put16(0); // disk number start
    record.put16(header.m_uInternalAttr);
    record.put32(header.m_uExternalAttr);
    record.put32(clamp32(header.m_uOffset));
    record.putBytes(header.m_rawName);
    const std::size_t extraStart = bytes.size();
    // The central ZIP64 field holds exactly the values that did not fit,
    // in this order.
    const std::uint64_t wide[] = {header.m_uUncomprSize, header.m_uComprSize, header.m_uOffset};
    const auto wideCount = std::count_if(std::begin(wide), std::end(wide), needs64);
    if (wideCount != 0) {
        record.put16(kExtraZip64);
        record.put16(static_cast<std::uint64_t>(wideCount) * 8);
        for (std::uint64_t v : wide)
            if (needs64(v))
                record.put64(v);
    }
    putTimestampExtra(record, header.GetModificationTime());
    store16(bytes.data() + extraLengthAt, static_cast<std::uint16_t>(bytes.size() - extraStart));
}

void appendEndRecords(std::vector<unsigned char>& bytes, std::uint64_t count, std::uint64_t directoryOffset,
                      std::uint64_t directorySize)
{
    RecordBuilder record(bytes);
    const bool zip64 = count >= kMax16 || needs64(directoryOffset) || needs64(directorySize);
    if (zip64) {
        const std::uint64_t zip64EndOffset = directoryOffset + directorySize;
        record.put32(kZip64EndOfCentralDirSignature);
        record.put64(kZip64EndOfCentralDirSize - 12); // size of the rest of the record
        record.put16(kVersionMadeBy);
        record.put16(kVersionNeededZip64);
        record.put32(0); // this disk
        record.put32(0); // the disk where the central directory starts
        record.put64(count);
        record.put64(count);
        record.put64(directorySize);
        record.put64(directoryOffset);

        record.put32(kZip64LocatorSignature);
        record.put32(0); // the disk holding the ZIP64 end record
        record.put64(zip64EndOffset);
        record.put32(1); // number of disks
    }
    record.put32(kEndOfCentralDirSignature);
    record.put16(0);
    record.put16(0);
    record.put16(count >= kMax16 ? kMax16 : count);
    record.put16(count >= kMax16 ? kMax16 : count);
    record.put32(clamp32(directorySize));
    record.put32(clamp32(directoryOffset));
    record.put16(0); // comment length
}

// Marks a writer unusable unless the entry it guards is written completely:
// after a write failed part-way the offsets no longer describe the output.
class CompletionGuard
{
public:
    explicit CompletionGuard(bool& done) : m_done(done) { m_done = true; }
    ~CompletionGuard()
    {
        if (m_completed)
            m_done = false;
    }
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;

    void completed() { m_completed = true; }

private:
    bool& m_done;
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
    ~Codec() { libdeflate_free_compressor(compressor); }

    // Deflates `size` bytes into `out`, which holds `size` - 1 bytes: output
    // that does not fit is useless. Gives the compressed size, or 0 when
    // that is not smaller than the input.
    std::size_t deflate(const unsigned char* data, std::size_t size, int level, unsigned char* out)
    {
        if (compressor == nullptr || compressorLevel != level) {
            libdeflate_free_compressor(compressor);
            compressor = libdeflate_alloc_compressor(level);
            compressorLevel = level;
            if (compressor == nullptr)
                throw std::bad_alloc();
        }
        return libdeflate_deflate_compress(compressor, data, size, out, size - 1);
    }

    unsigned char* scratchFor(std::size_t size)
    {
        if (scratchSize < size) {
            scratch.reset(); // free the old buffer before taking a larger one
            scratchSize = 0;
            scratch.reset(new unsigned char[size]);
            scratchSize = size;
        }
        return scratch.get();
    }

    libdeflate_compressor* compressor = nullptr;
    int compressorLevel = 0;
    std::unique_ptr<unsigned char[]> scratch;
    std::size_t scratchSize = 0;
};

// An entry's data as it goes into the archive: stored or deflated.
struct ZipArchiveWriter::Encoded
{
    std::uint32_t crc = 0;
    std::uint16_t method = kMethodStored;
    const unsigned char* payload = nullptr;
    std::uint64_t payloadSize = 0;
};

namespace {

struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};

// Queued entries go to the pool in batches of about this much input, so
// that the deflated data waiting to be written stays small.
constexpr std::uint64_t kBatchBytes = 8u << 20;
constexpr std::size_t kBatchEntries = 4096;
// Small entries are handed to a thread in groups of about this much input.
constexpr std::uint64_t kGroupBytes = 256u << 10;
// The central directory is written in pieces of about this size.
constexpr std::size_t kDirectoryPieceBytes = 1u << 20;

} // namespace

struct ZipArchiveWriter::QueuedEntry
{
    CZipFileHeader header;
    const unsigned char* data;
    std::uint64_t size;
    int level;
    std::uint64_t slot;
    Encoded encoded;
    std::unique_ptr<unsigned char, FreeDeleter> deflated;
};

ZipArchiveWriter::ZipArchiveWriter(CZipAbstractFile& out)
    : m_out(out), m_codec(std::make_unique<Codec>()), m_threads(ZipWorkerPool::configuredThreads())
{
}

ZipArchiveWriter::~ZipArchiveWriter() = default;

ZipArchiveWriter::Encoded ZipArchiveWriter::Encode(Codec& codec, const unsigned char* data, std::uint64_t size,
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

void ZipArchiveWriter::WriteOut(const void* bytes, std::uint64_t count)
{
    if (count > std::numeric_limits<std::uint64_t>::max() - m_offset)
        raise(CZipException::eTooLarge, "archive beyond the largest offset");
    m_out.Write(bytes, count);
    m_offset += count;
}

void ZipArchiveWriter::AddEmptyEntry(const CZipFileHeader& header)
{
    Drain(); // entries go out in the order they came
    CZipFileHeader entry;
    entry.SetFileName(header.m_fileName.c_str());
    entry.SetModificationTime(header.GetModificationTime());
    std::uint32_t mode = header.GetSystemAttr();
    if (mode == 0)
        mode = entry.IsDirectory() ? ZipPlatform::GetDefaultDirAttributes() : ZipPlatform::GetDefaultAttributes();
    entry.SetSystemAttr(mode);
    WriteEntry(std::move(entry), nullptr, 0, 0, ZIP_FILE_INDEX_UNSPECIFIED);
}

void ZipArchiveWriter::AddFile(const CZipAddNewFileInfo& info)
{
    if (info.m_pFile == nullptr)
        raise(CZipException::eInvalidArgument, "no source file");
    const int level = info.m_iComprLevel == -1 ? kDefaultLevel : info.m_iComprLevel;
    if (level < 0 || level > kHighestLevel)
        raise(CZipException::eInvalidArgument, "compression level " + std::to_string(info.m_iComprLevel));

    CZipFileHeader entry;
    entry.SetFileName(info.m_szFileNameInZip.c_str());
    entry.SetModificationTime(info.m_tModTime == -1 ? Velk::OS::currentEnv().currentTime() : info.m_tModTime);
    entry.SetSystemAttr(ZipPlatform::GetDefaultAttributes());

    // The data is read in place when it lies in memory, else copied once.
    CZipAbstractFile& source = *info.m_pFile;
    const std::uint64_t size = source.GetLength();
    const unsigned char* data = source.GetDirectData();
    std::unique_ptr<unsigned char[]> copy;
    if (data == nullptr && size != 0) {
        if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
            raise(CZipException::eTooLarge, "source beyond the address space");
        copy.reset(new unsigned char[size]);
        source.ReadAt(0, copy.get(), size);
        data = copy.get();
    }
    if (copy != nullptr || size == 0 || m_threads == 1 || !info.m_bSourceKeptUntilClose) {
        Drain(); // entries go out in the order they came
        WriteEntry(std::move(entry), data, size, level, info.m_uReplaceIndex);
        return;
    }
    // Room first, so that queuing cannot fail once the slot is taken.
    if (m_queue.size() == m_queue.capacity())
        m_queue.reserve(std::max<std::size_t>(16, m_queue.size() * 2));
    PrepareEntry(entry, size);
    CompletionGuard guard(m_done);
    // The entry takes its place at once, so that its name can be asked for
    // before it is written.
    std::uint64_t slot = info.m_uReplaceIndex;
    if (slot < m_headers.size()) {
        m_headers[slot] = entry;
    } else {
        m_headers.push_back(entry);
        slot = m_headers.size() - 1;
    }
    m_queue.push_back(QueuedEntry{std::move(entry), data, size, level, slot, Encoded{}, nullptr});
    m_queuedBytes += size;
    guard.completed();
    if (m_queuedBytes >= kBatchBytes || m_queue.size() >= kBatchEntries)
        Drain();
}

void ZipArchiveWriter::PrepareEntry(CZipFileHeader& header, std::uint64_t size)
{
    if (m_done)
        raise(CZipException::eInvalidArgument, "no entries can be added any more");
    if (header.m_rawName.empty())
        raise(CZipException::eInvalidArgument, "entry without a name");
    if (header.m_rawName.size() > kMax16)
        raise(CZipException::eTooLarge, "entry name longer than 65535 bytes");
    header.m_uVersionMadeBy = kVersionMadeBy;
    header.m_uFlag = isPlainAscii(header.m_rawName) ? 0 : kFlagUtf8;
    toDosTime(header.GetModificationTime(), header.m_uModDate, header.m_uModTime);
    header.m_uUncomprSize = size;
}

void ZipArchiveWriter::WriteEntry(CZipFileHeader header, const unsigned char* data, std::uint64_t size, int level,
                                  std::uint64_t replaceIndex)
{
    PrepareEntry(header, size);
    CompletionGuard guard(m_done);
    const Encoded encoded =
        Encode(*m_codec, data, size, level, level != 0 && size != 0 ? m_codec->scratchFor(size - 1) : nullptr);
    EmitEntry(header, encoded, replaceIndex);
    guard.completed();
}

void ZipArchiveWriter::EmitEntry(CZipFileHeader& header, const Encoded& encoded, std::uint64_t slot)
{
    header.m_uOffset = m_offset;
    header.m_uCrc32 = encoded.crc;
    header.m_uMethod = encoded.method;
    header.m_uComprSize = encoded.payloadSize;
    header.m_uVersionNeeded = versionNeeded(header);

    const std::vector<unsigned char> local = localRecord(header);
    WriteOut(local.data(), local.size());
    if (encoded.payloadSize != 0)
        WriteOut(encoded.payload, encoded.payloadSize);
    // Replacing an entry already written points its central record at the
    // new data; the old local record stays behind, unreferenced.
    if (slot < m_headers.size())
        m_headers[slot] = std::move(header);
    else
        m_headers.push_back(std::move(header));
}

void ZipArchiveWriter::Drain()
{
    if (m_queue.empty())
        return;
    std::vector<QueuedEntry> batch;
    batch.swap(m_queue);
    m_queuedBytes = 0;
    // Whatever happens below, the entries are written completely or the
    // writer takes no more.
    CompletionGuard guard(m_done);

    if (!m_pool)
        m_pool = std::make_unique<ZipWorkerPool>(m_threads);
    while (m_workerCodecs.size() < m_pool->size())
        m_workerCodecs.push_back(std::make_unique<Codec>());

    // Consecutive entries in groups of about kGroupBytes, so that threads
    // also pay off on many small entries.
    std::vector<std::size_t> groupStarts;
    std::uint64_t groupBytes = kGroupBytes;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (groupBytes >= kGroupBytes) {
            groupStarts.push_back(i);
            groupBytes = 0;
        }
        groupBytes += batch[i].size;
    }
    groupStarts.push_back(batch.size());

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

    m_pool->run(groupStarts.size() - 1, [&](unsigned slot, std::size_t group) {
        Codec& codec = *m_workerCodecs[slot];
        for (std::size_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i) {
            QueuedEntry& entry = batch[i];
            entry.encoded = Encode(codec, entry.data, entry.size, entry.level, entry.deflated.get());
            if (entry.encoded.method == kMethodStored) {
                entry.deflated.reset();
            } else if (auto* shrunk = static_cast<unsigned char*>(
                           std::realloc(entry.deflated.get(), entry.encoded.payloadSize))) {
                entry.deflated.release();
                entry.deflated.reset(shrunk);
                entry.encoded.payload = shrunk;
            }
        }
    });

    for (QueuedEntry& entry : batch) {
        EmitEntry(entry.header, entry.encoded, entry.slot);
        entry.deflated.reset();
    }
    guard.completed();
}

void ZipArchiveWriter::Finish()
{
    Drain();
    if (m_done)
        raise(CZipException::eInvalidArgument, "finished already, or a write failed");
    m_done = true;
    const std::uint64_t directoryOffset = m_offset;
    // The directory goes out in pieces, so that it is never held whole.
    std::vector<unsigned char> bytes;
    for (const CZipFileHeader& header : m_headers) {
        appendCentralRecord(bytes, header);
        if (bytes.size() >= kDirectoryPieceBytes) {
            WriteOut(bytes.data(), bytes.size());
            bytes.clear();
        }
    }
    const std::uint64_t directorySize = m_offset + bytes.size() - directoryOffset;
    appendEndRecords(bytes, m_headers.size(), directoryOffset, directorySize);
    WriteOut(bytes.data(), bytes.size());
}
