#include "ZipArchiveWriter.h"

#include "ZipFormat.h"
#include "ZipPlatform.h"

#include <ZipEngine/ZipException.h>

#include <libdeflate.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <new>
#include <string>

using namespace ZipFormat;

namespace {

// "Version made by": UNIX, format version 6.3 (UTF-8 names).
constexpr std::uint16_t kVersionMadeBy = (3u << 8) | 63;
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
    putTimestampExtra(record, header.m_tModTime);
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
    putTimestampExtra(record, header.m_tModTime);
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

// One compressor for the writer's life (reallocated only when an entry asks
// for another level) and one scratch buffer for compressed data.
struct ZipArchiveWriter::Codec
{
    ~Codec() { libdeflate_free_compressor(compressor); }

    // Deflates `size` bytes into the scratch buffer; gives the compressed
    // size, or 0 when that is not smaller than the input.
    std::size_t deflate(const unsigned char* data, std::size_t size, int level)
    {
        if (compressor == nullptr || compressorLevel != level) {
            libdeflate_free_compressor(compressor);
            compressor = libdeflate_alloc_compressor(level);
            compressorLevel = level;
            if (compressor == nullptr)
                throw std::bad_alloc();
        }
        // Output that does not fit one byte less than the input is useless.
        const std::size_t capacity = size - 1;
        if (scratchSize < capacity) {
            scratch.reset(); // free the old buffer before taking a larger one
            scratchSize = 0;
            scratch.reset(new unsigned char[capacity]);
            scratchSize = capacity;
        }
        return libdeflate_deflate_compress(compressor, data, size, scratch.get(), capacity);
    }

    libdeflate_compressor* compressor = nullptr;
    int compressorLevel = 0;
    std::unique_ptr<unsigned char[]> scratch;
    std::size_t scratchSize = 0;
};

ZipArchiveWriter::ZipArchiveWriter(CZipAbstractFile& out) : m_out(out), m_codec(std::make_unique<Codec>()) {}

ZipArchiveWriter::~ZipArchiveWriter() = default;

void ZipArchiveWriter::WriteOut(const void* bytes, std::uint64_t count)
{
    if (count > std::numeric_limits<std::uint64_t>::max() - m_offset)
        raise(CZipException::eTooLarge, "archive beyond the largest offset");
    m_out.Write(bytes, count);
    m_offset += count;
}

void ZipArchiveWriter::AddEmptyEntry(const CZipFileHeader& header)
{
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
    entry.SetModificationTime(info.m_tModTime == -1 ? static_cast<std::int64_t>(std::time(nullptr)) : info.m_tModTime);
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
    WriteEntry(std::move(entry), data, size, level, info.m_uReplaceIndex);
}

void ZipArchiveWriter::WriteEntry(CZipFileHeader header, const unsigned char* data, std::uint64_t size, int level,
                                  std::uint64_t replaceIndex)
{
    if (m_done)
        raise(CZipException::eInvalidArgument, "no entries can be added any more");
    if (header.m_rawName.empty())
        raise(CZipException::eInvalidArgument, "entry without a name");
    if (header.m_rawName.size() > kMax16)
        raise(CZipException::eTooLarge, "entry name longer than 65535 bytes");
    CompletionGuard guard(m_done);

    header.m_uVersionMadeBy = kVersionMadeBy;
    header.m_uFlag = isPlainAscii(header.m_rawName) ? 0 : kFlagUtf8;
    toDosTime(header.m_tModTime, header.m_uModDate, header.m_uModTime);
    header.m_uCrc32 = size == 0 ? 0 : libdeflate_crc32(0, data, static_cast<std::size_t>(size));
    header.m_uUncomprSize = size;
    header.m_uOffset = m_offset;

    const unsigned char* payload = data;
    std::uint64_t payloadSize = size;
    header.m_uMethod = kMethodStored;
    if (level != 0 && size != 0) {
        const std::size_t deflated = m_codec->deflate(data, static_cast<std::size_t>(size), level);
        if (deflated != 0) {
            header.m_uMethod = kMethodDeflate;
            payload = m_codec->scratch.get();
            payloadSize = deflated;
        }
    }
    header.m_uComprSize = payloadSize;
    header.m_uVersionNeeded = versionNeeded(header);

    const std::vector<unsigned char> local = localRecord(header);
    WriteOut(local.data(), local.size());
    if (payloadSize != 0)
        WriteOut(payload, payloadSize);

    // Replacing an entry already written points its central record at the
    // new data; the old local record stays behind, unreferenced.
    if (replaceIndex < m_headers.size())
        m_headers[replaceIndex] = std::move(header);
    else
        m_headers.push_back(std::move(header));
    guard.completed();
}

void ZipArchiveWriter::Finish()
{
    if (m_done)
        raise(CZipException::eInvalidArgument, "finished already, or a write failed");
    m_done = true;
    const std::uint64_t directoryOffset = m_offset;
    std::vector<unsigned char> bytes;
    for (const CZipFileHeader& header : m_headers)
        appendCentralRecord(bytes, header);
    const std::uint64_t directorySize = bytes.size();
    appendEndRecords(bytes, m_headers.size(), directoryOffset, directorySize);
    WriteOut(bytes.data(), bytes.size());
}
