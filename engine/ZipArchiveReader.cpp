#include "ZipArchiveReader.h"

#include "ZipBounds.h"
#include "ZipCentralDirLocator.h"
#include "ZipExtraFields.h"
#include "ZipFormat.h"
#include "ZipMemFile.h"
#include "ZipNameDecoding.h"
#include "ZipPlatform.h"
#include "ZipReadWindow.h"
#include "ZipWorkerPool.h"

#include <ZipEngine/ZipException.h>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

using namespace ZipFormat;
using ZipBounds::fitsWithin;

namespace {

// Fields of a central directory record.
constexpr std::size_t kCentralVersionMadeBy = 4;
constexpr std::size_t kCentralVersionNeeded = 6;
constexpr std::size_t kCentralFlags = 8;
constexpr std::size_t kCentralMethod = 10;
constexpr std::size_t kCentralTime = 12;
constexpr std::size_t kCentralDate = 14;
constexpr std::size_t kCentralCrc = 16;
constexpr std::size_t kCentralCompressedSize = 20;
constexpr std::size_t kCentralUncompressedSize = 24;
constexpr std::size_t kCentralNameLength = 28;
constexpr std::size_t kCentralExtraLength = 30;
constexpr std::size_t kCentralCommentLength = 32;
constexpr std::size_t kCentralDiskStart = 34;
constexpr std::size_t kCentralInternalAttr = 36;
constexpr std::size_t kCentralExternalAttr = 38;
constexpr std::size_t kCentralOffset = 42;

// Fields of a local header.
constexpr std::size_t kLocalFlags = 6;
constexpr std::size_t kLocalMethod = 8;
constexpr std::size_t kLocalNameLength = 26;
constexpr std::size_t kLocalExtraLength = 28;

// Data descriptor: optional signature, CRC-32, then both sizes in 4 bytes,
// or in 8 when the local header carries a ZIP64 field.
constexpr std::uint64_t kDescriptorSignatureSize = 4;
constexpr std::uint64_t kDescriptorSize = 12;
constexpr std::uint64_t kDescriptorSize64 = 20;

// Besides UNIX, the host byte of OS X, whose entries also carry a UNIX mode.
constexpr unsigned kHostOsx = 19;
constexpr std::uint32_t kModeReadOnlyFile = 0100444;
constexpr std::uint32_t kDosReadOnlyAttribute = 0x01;

// The most DEFLATE can expand: 258 bytes for every two bits, plus room for
// the first block of a tiny stream.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::uint64_t kDeflateSlack = 1032;

// Extended timestamp field: a flags byte, then the modification time (when
// flag bit 0 is set) as signed 32-bit POSIX seconds.
constexpr std::size_t kTimestampSize = 5;

[[noreturn]] void fail(CZipException::ECause cause, const char* message)
{
    throw CZipException(cause, message);
}

std::string_view bytesView(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The extra fields of a central record that the reader uses (the first of
// each kind).
struct CentralExtras
{
    std::optional<std::string_view> zip64;
    std::optional<std::string_view> unicodePath;
    std::optional<std::string_view> timestamp;
};

CentralExtras scanCentralExtras(std::string_view block)
{
    CentralExtras extras;
    const bool wellFormed = ZipExtraFields::forEach(block, [&](std::uint16_t id, std::string_view data) {
        std::optional<std::string_view>* slot = id == kExtraZip64               ? &extras.zip64
                                                : id == kExtraUnicodePath       ? &extras.unicodePath
                                                : id == kExtraExtendedTimestamp ? &extras.timestamp
                                                                                : nullptr;
        if (slot && !*slot)
            *slot = data;
    });
    if (!wellFormed)
        fail(CZipException::eBadArchive, "extra field runs past its header");
    return extras;
}

// Replaces the fields that hold their maximum by the ZIP64 field's values,
// which come in this order, each only when its field needs it.
void applyZip64(std::string_view field, CZipFileHeader& header, std::uint32_t& diskStart)
{
    std::size_t at = 0;
    const auto take = [&](std::uint64_t& value, std::size_t width) {
        if (field.size() - at < width)
            fail(CZipException::eBadArchive, "ZIP64 extra field too short for the values it replaces");
        const auto* p = reinterpret_cast<const unsigned char*>(field.data()) + at;
        value = width == 8 ? load64(p) : load32(p);
        at += width;
    };
    if (header.m_uUncomprSize == kMax32)
        take(header.m_uUncomprSize, 8);
    if (header.m_uComprSize == kMax32)
        take(header.m_uComprSize, 8);
    if (header.m_uOffset == kMax32)
        take(header.m_uOffset, 8);
    if (diskStart == kMax16) {
        std::uint64_t disk = 0;
        take(disk, 4);
        diskStart = static_cast<std::uint32_t>(disk);
    }
}

// A UNIX mode for the entry: the recorded one when a UNIX-like system made
// it, else one derived from the MS-DOS attributes.
std::uint32_t systemAttributes(const CZipFileHeader& header)
{
    const unsigned host = header.m_uVersionMadeBy >> 8;
    const std::uint32_t mode = header.m_uExternalAttr >> 16;
    if ((host == kHostUnix || host == kHostOsx) && mode != 0)
        return mode;
    if ((header.m_uExternalAttr & kDosDirectoryAttribute) || header.m_fileName.ends_with(L'\\'))
        return ZipPlatform::GetDefaultDirAttributes();
    return (header.m_uExternalAttr & kDosReadOnlyAttribute) ? kModeReadOnlyFile : ZipPlatform::GetDefaultAttributes();
}

// The UTC modification time of an extended-timestamp field that has one.
std::optional<std::int64_t> modificationTime(std::optional<std::string_view> timestamp)
{
    if (timestamp && timestamp->size() >= kTimestampSize && ((*timestamp)[0] & 1)) {
        const auto* p = reinterpret_cast<const unsigned char*>(timestamp->data()) + 1;
        return static_cast<std::int32_t>(load32(p));
    }
    return std::nullopt;
}

// Parses one central record, already known to lie whole inside the
// directory.
CZipFileHeader parseCentralRecord(const unsigned char* record)
{
    CZipFileHeader header;
    header.m_uVersionMadeBy = load16(record + kCentralVersionMadeBy);
    header.m_uVersionNeeded = load16(record + kCentralVersionNeeded);
    header.m_uFlag = load16(record + kCentralFlags);
    header.m_uMethod = load16(record + kCentralMethod);
    header.m_uModTime = load16(record + kCentralTime);
    header.m_uModDate = load16(record + kCentralDate);
    header.m_uCrc32 = load32(record + kCentralCrc);
    header.m_uComprSize = load32(record + kCentralCompressedSize);
    header.m_uUncomprSize = load32(record + kCentralUncompressedSize);
    header.m_uInternalAttr = load16(record + kCentralInternalAttr);
    header.m_uExternalAttr = load32(record + kCentralExternalAttr);
    header.m_uOffset = load32(record + kCentralOffset);
    std::uint32_t diskStart = load16(record + kCentralDiskStart);

    const std::size_t nameLength = load16(record + kCentralNameLength);
    const std::size_t extraLength = load16(record + kCentralExtraLength);
    const std::size_t commentLength = load16(record + kCentralCommentLength);
    const unsigned char* name = record + kCentralHeaderSize;
    header.m_rawName.assign(bytesView(name, nameLength));
    header.m_comment.assign(bytesView(name + nameLength + extraLength, commentLength));

    const CentralExtras extras = scanCentralExtras(bytesView(name + nameLength, extraLength));
    if (extras.zip64)
        applyZip64(*extras.zip64, header, diskStart);
    if (diskStart != 0)
        fail(CZipException::eUnsupported, "entry on another disk: multi-disk archives are not supported");

    header.m_fileName =
        ZipNameDecoding::decodeEntryName(header.m_rawName, (header.m_uFlag & kFlagUtf8) != 0, extras.unicodePath);
    header.m_uSystemAttr = systemAttributes(header);
    header.m_tModTime = modificationTime(extras.timestamp);
    return header;
}

bool hasZip64Field(std::string_view localExtra)
{
    bool found = false;
    // A malformed local block is not the reader's concern: the central
    // directory describes the entry.
    ZipExtraFields::forEach(localExtra, [&](std::uint16_t id, std::string_view) { found |= id == kExtraZip64; });
    return found;
}

// Batches of extraction hold about this many bytes, compressed and
// uncompressed, or this many entries; a batch ends before the next starts,
// so this bounds the scratch memory of the codec threads.
constexpr std::uint64_t kBatchBytes = 64u << 20;
constexpr std::size_t kBatchEntries = 4096;
// Consecutive entries go to one thread in groups of about this many bytes
// or entries, so that threads also pay off on many small entries.
constexpr std::uint64_t kGroupBytes = 256u << 10;
constexpr std::size_t kGroupEntries = 64;
// Read-ahead of the layout check over the local headers, and of each
// extracting thread over the entries' data: enough for the headers and
// data of many small entries in one read.
constexpr std::size_t kLayoutWindowBytes = 64u << 10;
constexpr std::size_t kDataWindowBytes = 256u << 10;
// Stored entries at most this large are copied out of the read-ahead
// window; larger ones are read straight into their part.
constexpr std::size_t kWindowedStoredBytes = kDataWindowBytes / 4;

// Bytes an entry weighs in a batch, from its declared sizes; each capped,
// as the declarations are not checked yet.
std::uint64_t batchWeight(const CZipFileHeader& header)
{
    return std::min(header.m_uComprSize, kBatchBytes) + std::min(header.m_uUncomprSize, kBatchBytes);
}

// Bytes of one entry in the file: local header through data descriptor.
struct EntrySpan
{
    std::uint64_t begin;
    std::uint64_t end;
};

// True when the local header's name is the central directory's, taking `/`
// and `\` as one separator: some Windows archivers write one in the central
// directory and the other in the local header. The central name stands.
bool sameNameAnySeparator(std::string_view local, std::string_view central)
{
    if (local.size() != central.size())
        return false;
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    for (std::size_t i = 0; i < local.size(); ++i) {
        if (local[i] != central[i] && !(separator(local[i]) && separator(central[i])))
            return false;
    }
    return true;
}

} // namespace

struct ZipArchiveReader::Codec
{
    Codec(const CZipAbstractFile& file, std::uint64_t limit)
        : decompressor(libdeflate_alloc_decompressor()), window(file, limit, kDataWindowBytes)
    {
        if (!decompressor)
            throw std::bad_alloc();
    }
    ~Codec() { libdeflate_free_decompressor(decompressor); }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    libdeflate_decompressor* decompressor;
    ZipReadWindow window;
};

ZipArchiveReader::ZipArchiveReader(CZipAbstractFile& file) : m_file(file)
{
    ReadCentralDirectory();
    CheckEntryLayout();
    m_codec = std::make_unique<Codec>(m_file, m_centralDirStart);
}

ZipArchiveReader::~ZipArchiveReader() = default;

void ZipArchiveReader::ReadCentralDirectory()
{
    const ZipCentralDirLocation location = locateCentralDirectory(m_file);
    m_centralDirStart = location.start;

    // The locator has checked the size against the file, and the count
    // against the size.
    std::vector<unsigned char> directory(location.size);
    m_file.ReadAt(location.start, directory.data(), directory.size());
    m_headers.reserve(location.count);

    std::size_t at = 0;
    while (at < directory.size()) {
        const unsigned char* record = directory.data() + at;
        const std::size_t left = directory.size() - at;
        if (left < kCentralHeaderSize || load32(record) != kCentralHeaderSignature)
            fail(CZipException::eBadArchive, "central directory record expected");
        const std::size_t length = kCentralHeaderSize + load16(record + kCentralNameLength) +
                                   load16(record + kCentralExtraLength) + load16(record + kCentralCommentLength);
        if (length > left)
            fail(CZipException::eBadArchive, "central directory record runs past the directory");
        CZipFileHeader& header = m_headers.emplace_back(parseCentralRecord(record));
        if (!fitsWithin(header.m_uOffset, location.shift, ~std::uint64_t{0}))
            fail(CZipException::eBadArchive, "local header offset out of range");
        header.m_uOffset += location.shift;
        at += length;
    }

    // Past 65,535 entries writers are known to record the count modulo
    // 65,536 or plainly wrong, even in ZIP64 records; there the records,
    // which exactly fill the directory's declared size, decide.
    const std::uint64_t found = m_headers.size();
    if (found != location.count && found <= kMax16)
        fail(CZipException::eBadArchive, "entry count does not match the central directory");
}

void ZipArchiveReader::CheckEntryLayout()
{
    std::vector<EntrySpan> spans;
    spans.reserve(m_headers.size());
    m_dataOffsets.reserve(m_headers.size());
    ZipReadWindow window(m_file, m_centralDirStart, kLayoutWindowBytes);

    for (const CZipFileHeader& header : m_headers) {
        const std::uint64_t offset = header.m_uOffset;
        if (!fitsWithin(offset, kLocalHeaderSize, m_centralDirStart))
            fail(CZipException::eBadArchive, "local header outside the archive's entries");
        const unsigned char* local = window.View(offset, kLocalHeaderSize);
        if (load32(local) != kLocalHeaderSignature)
            fail(CZipException::eBadArchive, "local header signature missing");
        const std::uint16_t method = load16(local + kLocalMethod);
        const bool hasDescriptor = (load16(local + kLocalFlags) & kFlagDataDescriptor) != 0;

        const std::size_t nameLength = load16(local + kLocalNameLength);
        const std::size_t extraLength = load16(local + kLocalExtraLength);
        const std::uint64_t dataOffset = offset + kLocalHeaderSize + nameLength + extraLength;
        if (dataOffset > m_centralDirStart)
            fail(CZipException::eBadArchive, "local header runs into the central directory");
        const std::string_view localBytes =
            bytesView(window.View(offset + kLocalHeaderSize, nameLength + extraLength), nameLength + extraLength);
        if (!sameNameAnySeparator(localBytes.substr(0, nameLength), header.m_rawName))
            fail(CZipException::eBadArchive, "local header name differs from the central directory");
        if (method != header.m_uMethod)
            fail(CZipException::eBadArchive, "local header method differs from the central directory");

        if (!fitsWithin(dataOffset, header.m_uComprSize, m_centralDirStart))
            fail(CZipException::eBadArchive, "entry data runs past the archive's entries");
        std::uint64_t end = dataOffset + header.m_uComprSize;
        if (hasDescriptor) {
            std::uint64_t descriptor = hasZip64Field(localBytes.substr(nameLength)) ? kDescriptorSize64 : kDescriptorSize;
            if (fitsWithin(end, kDescriptorSignatureSize, m_centralDirStart) &&
                load32(window.View(end, kDescriptorSignatureSize)) == kDataDescriptorSignature)
                descriptor += kDescriptorSignatureSize;
            if (!fitsWithin(end, descriptor, m_centralDirStart))
                fail(CZipException::eBadArchive, "data descriptor runs into the central directory");
            end += descriptor;
        }
        spans.push_back({offset, end});
        m_dataOffsets.push_back(dataOffset);
    }

    // Entries sharing bytes are how non-recursive zip bombs multiply their
    // output; no honest writer produces them.
    std::sort(spans.begin(), spans.end(),
              [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end)
            fail(CZipException::eBadArchive, "entries overlap");
    }
}

void ZipArchiveReader::ExtractFile(std::uint64_t index, CZipMemFile& target, bool rewind)
{
    ExtractWith(*m_codec, index, target);
    target.Seek(0, rewind ? CZipAbstractFile::begin : CZipAbstractFile::end);
}

void ZipArchiveReader::ExtractFiles(const std::vector<std::pair<std::uint64_t, CZipMemFile*>>& entries)
{
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(ZipWorkerPool::configuredThreads(), entries.size()));
    if (threads <= 1) {
        for (const auto& [index, target] : entries)
            ExtractFile(index, *target, true);
        return;
    }

    ZipWorkerPool pool(threads);
    std::vector<std::unique_ptr<Codec>> codecs;
    while (codecs.size() < pool.size())
        codecs.push_back(std::make_unique<Codec>(m_file, m_centralDirStart));

    std::vector<std::size_t> groupStarts;
    std::size_t batchStart = 0;
    while (batchStart < entries.size()) {
        // The batch: consecutive entries up to kBatchBytes or kBatchEntries,
        // cut into groups.
        groupStarts.clear();
        std::uint64_t batchBytes = 0;
        std::uint64_t groupBytes = kGroupBytes;
        std::size_t batchEnd = batchStart;
        while (batchEnd < entries.size() && batchBytes < kBatchBytes && batchEnd - batchStart < kBatchEntries) {
            if (groupBytes >= kGroupBytes || batchEnd - groupStarts.back() >= kGroupEntries) {
                groupStarts.push_back(batchEnd);
                groupBytes = 0;
            }
            const std::uint64_t weight = batchWeight(m_headers[entries[batchEnd].first]);
            groupBytes += weight;
            batchBytes += weight;
            ++batchEnd;
        }
        groupStarts.push_back(batchEnd);

        pool.run(groupStarts.size() - 1, [&](unsigned slot, std::size_t group) {
            Codec& codec = *codecs[slot];
            for (std::size_t i = groupStarts[group]; i < groupStarts[group + 1]; ++i) {
                const auto& [index, target] = entries[i];
                ExtractWith(codec, index, *target);
                target->Seek(0, CZipAbstractFile::begin);
            }
        });
        // Compressed bytes read for a large entry are not kept past its
        // batch, so that the threads never hold more than one batch's worth.
        for (const std::unique_ptr<Codec>& codec : codecs)
            codec->window.ShrinkToCapacity();
        batchStart = batchEnd;
    }
}

void ZipArchiveReader::ExtractWith(Codec& codec, std::uint64_t index, CZipMemFile& target) const
{
    if (index >= m_headers.size())
        fail(CZipException::eInvalidArgument, "no entry with this index");
    const CZipFileHeader& header = m_headers[index];
    if (header.m_uFlag & (kFlagEncrypted | kFlagStrongEncryption))
        fail(CZipException::eUnsupported, "encrypted entries are not supported");
    const std::uint64_t compressed = header.m_uComprSize;
    const std::uint64_t size = header.m_uUncomprSize;
    if (header.m_uMethod == kMethodStored) {
        if (size != compressed)
            fail(CZipException::eBadSize, "stored entry's sizes differ");
    } else if (header.m_uMethod == kMethodDeflate) {
        if (size > kDeflateSlack && (size - kDeflateSlack) / kMaxDeflateRatio > compressed)
            fail(CZipException::eBadSize, "declared size beyond what the compressed data can hold");
    } else {
        fail(CZipException::eUnsupported, "compression method not supported");
    }

    // The bytes are not cleared first: every one is overwritten, and a
    // failure while they are filled in leaves the file empty.
    target.SetLengthForOverwrite(size);
    try {
        unsigned char* out = target.GetBuffer();
        const std::uint64_t dataOffset = m_dataOffsets[index];

        if (header.m_uMethod == kMethodStored) {
            if (size > kWindowedStoredBytes)
                m_file.ReadAt(dataOffset, out, size);
            else if (size > 0)
                std::memcpy(out, codec.window.View(dataOffset, static_cast<std::size_t>(size)), static_cast<std::size_t>(size));
        } else if (compressed > 0 || size > 0) {
            // (Some writers store an empty deflated entry as no bytes at all.)
            const unsigned char* in = codec.window.View(dataOffset, static_cast<std::size_t>(compressed));
            unsigned char empty = 0;
            const libdeflate_result result =
                libdeflate_deflate_decompress(codec.decompressor, in, compressed, out ? out : &empty, size, nullptr);
            if (result == LIBDEFLATE_SHORT_OUTPUT || result == LIBDEFLATE_INSUFFICIENT_SPACE)
                fail(CZipException::eBadSize, "inflated data does not have the declared size");
            if (result != LIBDEFLATE_SUCCESS)
                fail(CZipException::eBadArchive, "compressed data is corrupt");
        }

        if (libdeflate_crc32(0, out, size) != header.m_uCrc32)
            fail(CZipException::eBadCrc, "CRC-32 mismatch");
    } catch (...) {
        target.SetLength(0);
        throw;
    }
}
