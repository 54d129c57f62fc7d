#include "engine/core/ZipArchiveReader.h"

#include "engine/core/ZipBounds.h"
#include "engine/core/ZipCentralDirLocator.h"
#include "engine/core/ZipDeflateCheck.h"
#include "engine/core/ZipExtraFields.h"
#include "engine/core/ZipFormat.h"
#include "engine/core/ZipKeptEntry.h"
#include "engine/core/ZipMemBlock.h"
#include "engine/core/ZipNameDecoding.h"
#include "engine/core/ZipPiecedDeflate.h"
#include "engine/core/ZipRaise.h"
#include "engine/core/ZipReadWindow.h"
#include "engine/core/ZipRecords.h"
#include "engine/core/ZipWorkerPool.h"
#include "engine/facade/ZipMemFile.h"

#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace ZipEngine {

using namespace Format;

namespace {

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
    const bool wellFormed = ExtraFields::forEach(block, [&](std::uint16_t id, std::string_view data) {
        std::optional<std::string_view>* slot = id == kExtraZip64               ? &extras.zip64
                                                : id == kExtraUnicodePath       ? &extras.unicodePath
                                                : id == kExtraExtendedTimestamp ? &extras.timestamp
                                                                                : nullptr;
        if (slot && !*slot)
            *slot = data;
    });
    if (!wellFormed)
        raise(CZipException::eBadArchive, "extra field runs past its header");
    return extras;
}

// Replaces the fields that hold their maximum by the ZIP64 field's values,
// which come in this order, each only when its field needs it.
template <class Header>
void applyZip64(std::string_view field, Header& header, std::uint32_t& diskStart)
{
    std::size_t at = 0;
    const auto take = [&](std::uint64_t& value, std::size_t width) {
        if (field.size() - at < width)
            raise(CZipException::eBadArchive, "ZIP64 extra field too short for the values it replaces");
        const auto* p = reinterpret_cast<const unsigned char*>(field.data()) + at;
        value = width == 8 ? load64(p) : load32(p);
        at += width;
    };
    for (std::uint64_t* value : zip64Values(header)) {
        if (*value == kMax32)
            take(*value, 8);
    }
    if (diskStart == kMax16) {
        std::uint64_t disk = 0;
        take(disk, 4);
        diskStart = static_cast<std::uint32_t>(disk);
    }
}

// An entry with data under a name without a trailing delimiter is a file,
// whatever its attributes say (Python, unzip and 7-Zip extract it as one):
// their directory marks are cleared, the MS-DOS bit and a UNIX directory
// type, which becomes a regular file's, so that the entry also reads and is
// written again as a file.
void takeDataEntryAsFile(EntryRecord& header)
{
    if (!header.holdsData() || header.fileName.ends_with(L'\\'))
        return;
    header.externalAttributes &= ~kDosDirectoryAttribute;
    const std::uint32_t mode = header.externalAttributes >> 16;
    if ((mode & kUnixFileTypeMask) == kUnixDirectoryType)
        header.externalAttributes = ((mode & ~kUnixFileTypeMask) | kUnixRegularFileType) << 16 |
                                      (header.externalAttributes & 0xFFFFu);
}

// A UNIX mode for the entry: the recorded one when a UNIX-like system made
// it, else one derived from the MS-DOS attributes.
std::uint32_t systemAttributes(const EntryRecord& header)
{
    const unsigned host = header.versionMadeBy >> 8;
    const std::uint32_t mode = header.externalAttributes >> 16;
    if ((host == kHostUnix || host == kHostOsx) && mode != 0)
        return mode;
    if (header.isDirectory())
        return kDefaultDirectoryMode;
    return (header.externalAttributes & kDosReadOnlyAttribute) ? kModeReadOnlyFile : kDefaultFileMode;
}

// The UTC modification time of an extended-timestamp field that has one.
std::optional<std::int64_t> modificationTime(std::optional<std::string_view> timestamp)
{
    if (timestamp && timestamp->size() >= ExtraFields::kTimestampSize &&
        ((*timestamp)[0] & ExtraFields::kTimestampHasModificationTime)) {
        const auto* p = reinterpret_cast<const unsigned char*>(timestamp->data()) + 1;
        return static_cast<std::int32_t>(load32(p));
    }
    return std::nullopt;
}

// The fields of one central record as they are recorded, before its extra
// field is applied; the record is known to lie whole inside the directory,
// and `variable` points at its name, extra field and comment.
EntryRecord recordedFields(const CentralHeader& record, const unsigned char* variable)
{
    EntryRecord header;
    forEachPlainCentralField(header, record, [](auto& field, const auto& recorded) { field = recorded; });
    header.compressedSize = record.entry.compressedSize;
    header.uncompressedSize = record.entry.uncompressedSize;
    header.localHeaderOffset = record.localHeaderOffset;
    header.rawName.assign(bytesView(variable, record.entry.nameLength));
    return header;
}

// What of a central record parseCentralRecord() decodes: every field, or
// all but the texts (raw name, comment, extra fields), which a description
// of the entry does not use.
enum class Decoded
{
    eEverything,
    eWithoutTexts
};

// Where one central record puts its entry: the sizes and local header
// offset after its ZIP64 field, the offset moved by `shift`, and the extra
// fields the reader uses. Raises what makes the record one that does not
// parse (its name included), in the order parseCentralRecord() meets it.
struct Placement
{
    std::uint64_t uncompressedSize = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    CentralExtras extras;
};

Placement placeRecord(const CentralHeader& record, const unsigned char* variable, std::uint64_t shift)
{
    Placement placement;
    placement.compressedSize = record.entry.compressedSize;
    placement.uncompressedSize = record.entry.uncompressedSize;
    placement.localHeaderOffset = record.localHeaderOffset;
    std::uint32_t diskStart = record.diskStart;
    const std::size_t nameLength = record.entry.nameLength;
    placement.extras = scanCentralExtras(bytesView(variable + nameLength, record.entry.extraLength));
    if (placement.extras.zip64)
        applyZip64(*placement.extras.zip64, placement, diskStart);
    if (diskStart != 0)
        raise(CZipException::eUnsupported, "entry on another disk: multi-disk archives are not supported");
    checkEntryName(bytesView(variable, nameLength), (record.entry.flags & kFlagUtf8) != 0, placement.extras.unicodePath);
    if (!fitsWithin(placement.localHeaderOffset, shift, ~std::uint64_t{0}))
        raise(CZipException::eBadArchive, "local header offset out of range");
    placement.localHeaderOffset += shift;
    return placement;
}

// The entry of one central record, as recordedFields() takes it, placed as
// placeRecord() places it.
EntryRecord parseCentralRecord(const CentralHeader& record, const unsigned char* variable, Decoded decoded,
                               bool keepsRecordedExtra, std::uint64_t shift)
{
    const Placement placement = placeRecord(record, variable, shift);
    EntryRecord header;
    forEachPlainCentralField(header, record, [](auto& field, const auto& recorded) { field = recorded; });
    header.compressedSize = placement.compressedSize;
    header.uncompressedSize = placement.uncompressedSize;
    header.localHeaderOffset = placement.localHeaderOffset;
    const std::size_t nameLength = record.entry.nameLength;
    const std::string_view name = bytesView(variable, nameLength);
    if (decoded == Decoded::eEverything) {
        const std::string_view extraBlock = bytesView(variable + nameLength, record.entry.extraLength);
        header.rawName.assign(name);
        header.centralExtra =
            keepsRecordedExtra ? ExtraFields::filtered(extraBlock, [](std::uint16_t id) { return id != kExtraZip64; })
                               : ExtraFields::descriptiveFields(extraBlock);
        header.comment.assign(bytesView(variable + nameLength + record.entry.extraLength, record.commentLength));
    }
    header.fileName = decodeEntryName(name, (header.flags & kFlagUtf8) != 0, placement.extras.unicodePath);
    takeDataEntryAsFile(header);
    header.systemAttributes = systemAttributes(header);
    header.timeStamp = modificationTime(placement.extras.timestamp);
    return header;
}

// What can be told of an entry whose record does not parse: the recorded
// fields, the name read as code page 437, which never fails.
EntryRecord faultyCentralRecord(const CentralHeader& record, const unsigned char* variable)
{
    EntryRecord header = recordedFields(record, variable);
    header.fileName = fromCp437(header.rawName);
    std::replace(header.fileName.begin(), header.fileName.end(), L'/', L'\\');
    takeDataEntryAsFile(header);
    header.systemAttributes = systemAttributes(header);
    return header;
}

bool hasZip64Field(std::string_view localExtra)
{
    bool found = false;
    // A malformed local block is not the reader's concern: the central
    // directory describes the entry.
    ExtraFields::forEach(localExtra, [&](std::uint16_t id, std::string_view) { found |= id == kExtraZip64; });
    return found;
}

// Batches of extraction hold about 64 MiB, compressed and uncompressed, or
// 4096 entries, which bounds the scratch memory of the codec threads; groups
// about 256 KiB or 64 entries.
constexpr WorkSlicing kSlicing{64u << 20, 4096, 256u << 10, 64};
// The parse of the central records and the check of the local headers are
// each one batch, in groups of 256 entries.
constexpr WorkSlicing kHeaderSlicing{~std::uint64_t{0}, ~std::size_t{0}, ~std::uint64_t{0}, 256};
// Read-ahead of the layout check over the local headers, and of each
// extracting thread over the entries' data: enough for the headers and
// data of many small entries in one read.
constexpr std::size_t kLayoutWindowBytes = 64u << 10;
constexpr std::size_t kDataWindowBytes = 256u << 10;
// Stored entries at most this large are copied out of the read-ahead
// window; larger ones are read straight into their part.
constexpr std::size_t kWindowedStoredBytes = kDataWindowBytes / 4;
// Entries at most this large are extracted into their share of a block for
// their batch (ZipMemBlock.h); a larger one into a buffer of its own, which
// the heap maps by itself and which can grow in place when written.
constexpr std::uint64_t kSharedEntryBytes = std::uint64_t{1} << 20;

// Bytes an entry weighs in a batch, from its declared sizes; each capped,
// as the declarations are not checked yet.
template <class Entry>
std::uint64_t batchWeight(const Entry& header)
{
    return std::min(header.compressedSize, kSlicing.batchBytes) +
           std::min(header.uncompressedSize, kSlicing.batchBytes);
}

// Streamed reading and checking: the pieces of compressed and of inflated
// data held at a time.
constexpr std::size_t kStreamChunkBytes = 256u << 10;

// A large entry is extracted in pieces of this size, told to the progress
// sink one by one.
constexpr std::size_t kInflatePieceBytes = 4u << 20;

// A raw DEFLATE inflater, ended however the reading ends.
class Inflater
{
public:
    Inflater()
    {
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
};

// Gives `target` room for `size` bytes without clearing them first: every
// one is overwritten, and a failure while they are filled in leaves the file
// empty. Memory that cannot be had for the declared size is the archive's
// fault, not the caller's shortage.
void sizeForOverwrite(CZipMemFile& target, std::uint64_t size)
{
    try {
        target.SetLengthForOverwrite(size);
    } catch (const std::bad_alloc&) {
        raise(CZipException::eTooLarge, "no memory for the entry's declared size of " + std::to_string(size) + " bytes");
    }
}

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

constexpr const char* kOverlap = "entries overlap";

// How far the deferred checks of an entry have gone.
constexpr char kUnchecked = 0;
constexpr char kHeaderChecked = 1; // its local header
constexpr char kChecked = 2;       // and its bytes against its neighbours'

} // namespace

struct ZipArchiveReader::StreamScratch
{
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    std::unique_ptr<Inflater> inflater; // made by the first deflated entry
};

ZipArchiveReader::StreamScratch* ZipArchiveReader::takeScratch()
{
    {
        const std::lock_guard<std::mutex> hold(m_scratchLock);
        if (!m_spareScratch.empty()) {
            StreamScratch* scratch = m_spareScratch.back().release();
            m_spareScratch.pop_back();
            return scratch;
        }
    }
    return new StreamScratch;
}

void ZipArchiveReader::ScratchReturn::operator()(StreamScratch* scratch) const
{
    std::unique_ptr<StreamScratch> returned(scratch);
    // A piece of a large entry is not kept for the many small ones.
    if (scratch->in.size() > kStreamChunkBytes / 4 || scratch->out.size() > kStreamChunkBytes / 4)
        return;
    const std::lock_guard<std::mutex> hold(reader->m_scratchLock);
    reader->m_spareScratch.push_back(std::move(returned));
}

struct ZipArchiveReader::EntrySpan
{
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t index;
};

struct ZipArchiveReader::Codec
{
    Codec(const CZipAbstractFile& file, std::uint64_t limit)
        : m_decompressor(libdeflate_alloc_decompressor()), m_window(file, limit, kDataWindowBytes)
    {
        if (!m_decompressor)
            throw std::bad_alloc();
    }
    ~Codec() { libdeflate_free_decompressor(m_decompressor); }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    libdeflate_decompressor* m_decompressor;
    ZipReadWindow m_window;
};

ZipArchiveReader::ZipArchiveReader(CZipAbstractFile& file, const ZipReaderOptions& options)
    : m_file(file), m_keepsFaultyEntries(options.keepsFaultyEntries),
      m_keepsRecordedExtra(options.keepsRecordedExtra),
      m_defersLocalHeaders(options.defersLocalHeaders && options.keepsFaultyEntries),
      m_parsesOnOneThread(options.parsesOnOneThread)
{
    readCentralDirectory();
    if (m_defersLocalHeaders)
        checkPlacesFromDirectory();
    else
        checkEntryLayout();
    m_codec = std::make_unique<Codec>(m_file, m_centralDirStart);
}

ZipArchiveReader::ZipArchiveReader(CZipAbstractFile& file, FromLocalHeaders, std::vector<std::string>& unread)
    : m_file(file), m_keepsFaultyEntries(true)
{
    scanLocalHeaders(unread);
    m_codec = std::make_unique<Codec>(m_file, m_centralDirStart);
}

ZipArchiveReader::~ZipArchiveReader() = default;

void ZipArchiveReader::readCentralDirectory()
{
    ZipCentralDirLocation location = locateCentralDirectory(m_file);
    m_centralDirStart = location.start;
    m_comment = std::move(location.comment);

    // The locator has checked the size against the file, and the count
    // against the size.
    // Not zeroed first: the read fills every byte.
    m_directory = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(location.size));
    m_directorySize = static_cast<std::size_t>(location.size);
    m_file.ReadAt(location.start, m_directory.get(), m_directorySize);
    m_shift = location.shift;
    const unsigned char* directory = m_directory.get();

    // Where each record starts, up to the first that is not one: what ends
    // the scan is raised once the records before it are parsed, which is
    // where reading them one after another would have met it.
    m_entries.reserve(location.count);
    const char* malformed = nullptr;
    std::size_t at = 0;
    while (at < m_directorySize) {
        const unsigned char* record = directory + at;
        const std::size_t left = m_directorySize - at;
        if (left < kCentralHeaderSize || !hasSignature<CentralHeader>(record)) {
            malformed = "central directory record expected";
            break;
        }
        const CentralHeader central = readRecord<CentralHeader>(record);
        const std::size_t length =
            kCentralHeaderSize + central.entry.nameLength + central.entry.extraLength + central.commentLength;
        if (length > left) {
            malformed = "central directory record runs past the directory";
            break;
        }
        PlacedEntry placed;
        placed.recordOffset = at;
        m_entries.push_back(placed);
        at += length;
    }

    // The records are parsed side by side; a failure raised is the first in
    // entry order.
    const unsigned threads =
        m_parsesOnOneThread
            ? 1u
            : static_cast<unsigned>(std::min<std::size_t>(ZipWorkerPool::configuredThreads(), m_entries.size()));
    ZipWorkerPool::shared().runSliced(
        threads, m_entries.size(), kHeaderSlicing, [](std::size_t) { return std::uint64_t{0}; },
        [&](unsigned, std::size_t index) {
            // The record is checked as record() decodes it, so that
            // whatever the parse finds wrong is the entry's fault now; only
            // what the checks and extraction use is kept.
            PlacedEntry& placed = m_entries[index];
            const unsigned char* record = directory + placed.recordOffset;
            const CentralHeader central = readRecord<CentralHeader>(record);
            const unsigned char* variable = record + kCentralHeaderSize;
            try {
                const Placement header = placeRecord(central, variable, m_shift);
                placed.localHeaderOffset = header.localHeaderOffset;
                placed.compressedSize = header.compressedSize;
                placed.uncompressedSize = header.uncompressedSize;
            } catch (const CZipException& fault) {
                keepFault(index, fault);
                placed.recordFaulty = true;
                placed.localHeaderOffset = central.localHeaderOffset;
                placed.compressedSize = central.entry.compressedSize;
                placed.uncompressedSize = central.entry.uncompressedSize;
            }
            placed.crc32 = central.entry.crc32;
            placed.method = central.entry.method;
            placed.flags = central.entry.flags;
        },
        nullptr);
    if (malformed)
        raise(CZipException::eBadArchive, malformed);

    // Past 65,535 entries writers are known to record the count modulo
    // 65,536 or plainly wrong, even in ZIP64 records; there the records,
    // which exactly fill the directory's declared size, decide.
    const std::uint64_t found = m_entries.size();
    if (found != location.count && found <= kMax16)
        raise(CZipException::eBadArchive, "entry count does not match the central directory");
}

void ZipArchiveReader::checkEntryLayout()
{
    std::vector<EntrySpan> spans(m_entries.size());
    std::vector<char> spanned(m_entries.size(), false);
    // The local headers are checked side by side, each thread reading ahead
    // in a window of its own; a failure raised is the first in entry order.
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(ZipWorkerPool::configuredThreads(), m_entries.size()));
    std::vector<std::optional<ZipReadWindow>> windows(std::max(threads, 1u));
    ZipWorkerPool::shared().runSliced(
        threads, m_entries.size(), kHeaderSlicing, [](std::size_t) { return std::uint64_t{0}; },
        [&](unsigned slot, std::size_t index) {
            if (m_entries[index].faulty)
                return;
            if (!windows[slot])
                windows[slot].emplace(m_file, m_centralDirStart, kLayoutWindowBytes);
            try {
                spans[index] = localSpan(*windows[slot], index);
                spanned[index] = true;
            } catch (const CZipException& fault) {
                keepFault(index, fault);
            }
        },
        nullptr);
    // The faulty entries have no span.
    std::size_t kept = 0;
    for (std::size_t index = 0; index < spans.size(); ++index) {
        if (spanned[index])
            spans[kept++] = spans[index];
    }
    spans.resize(kept);

    // Entries sharing bytes are how non-recursive zip bombs multiply their
    // output; no honest writer produces them. Each span is held against the
    // one reaching furthest before it.
    std::sort(spans.begin(), spans.end(),
              [](const EntrySpan& a, const EntrySpan& b) { return a.begin < b.begin; });
    const EntrySpan* furthest = nullptr;
    for (const EntrySpan& span : spans) {
        if (furthest != nullptr && span.begin < furthest->end) {
            if (!m_keepsFaultyEntries)
                raise(CZipException::eBadArchive, kOverlap);
            const CZipException overlap(CZipException::eBadArchive, kOverlap);
            setOpenFault(span.index, overlap);
            setOpenFault(furthest->index, overlap);
        }
        if (furthest == nullptr || span.end > furthest->end)
            furthest = &span;
    }
}

ZipArchiveReader::EntrySpan ZipArchiveReader::localSpan(ZipReadWindow& window, std::size_t index)
{
    PlacedEntry& header = m_entries[index];
    const std::uint64_t offset = header.localHeaderOffset;
    if (!fitsWithin(offset, kLocalHeaderSize, m_centralDirStart))
        raise(CZipException::eBadArchive, "local header outside the archive's entries");
    const unsigned char* localRecord = window.view(offset, kLocalHeaderSize);
    if (!hasSignature<LocalHeader>(localRecord))
        raise(CZipException::eBadArchive, "local header signature missing");
    const EntryFields local = readRecord<LocalHeader>(localRecord).entry;
    const std::uint16_t method = local.method;
    const bool hasDescriptor = (local.flags & kFlagDataDescriptor) != 0;

    const std::size_t nameLength = local.nameLength;
    const std::size_t extraLength = local.extraLength;
    const std::uint64_t dataOffset = offset + kLocalHeaderSize + nameLength + extraLength;
    if (dataOffset > m_centralDirStart)
        raise(CZipException::eBadArchive, "local header runs into the central directory");
    const std::string_view localBytes =
        bytesView(window.view(offset + kLocalHeaderSize, nameLength + extraLength), nameLength + extraLength);
    if (!sameNameAnySeparator(localBytes.substr(0, nameLength), recordedName(index)))
        raise(CZipException::eBadArchive, "local header name differs from the central directory");
    if (method != header.method)
        raise(CZipException::eBadArchive, "local header method differs from the central directory");

    if (!fitsWithin(dataOffset, header.compressedSize, m_centralDirStart))
        raise(CZipException::eBadArchive, "entry data runs past the archive's entries");
    std::uint64_t end = dataOffset + header.compressedSize;
    if (hasDescriptor) {
        std::uint64_t descriptor = hasZip64Field(localBytes.substr(nameLength)) ? kDescriptorSize64 : kDescriptorSize;
        if (fitsWithin(end, kDescriptorSignatureSize, m_centralDirStart) &&
            load32(window.view(end, kDescriptorSignatureSize)) == kDataDescriptorSignature)
            descriptor += kDescriptorSignatureSize;
        if (!fitsWithin(end, descriptor, m_centralDirStart))
            raise(CZipException::eBadArchive, "data descriptor runs into the central directory");
        end += descriptor;
    }
    header.localLength = static_cast<std::uint32_t>(dataOffset - offset);
    header.descriptorLength = static_cast<std::uint32_t>(end - dataOffset - header.compressedSize);
    return {offset, end, index};
}

void ZipArchiveReader::scanLocalHeaders(std::vector<std::string>& unread)
{
    const std::uint64_t fileEnd = m_file.GetLength();
    const auto offsetText = [](std::uint64_t offset) { return "at offset " + std::to_string(offset); };
    std::uint64_t at = 0;
    for (;;) {
        unsigned char fixed[kLocalHeaderSize];
        if (fileEnd - at < kDescriptorSignatureSize) {
            if (at < fileEnd)
                unread.push_back(std::to_string(fileEnd - at) + " bytes " + offsetText(at) + ", too few for a header");
            break;
        }
        m_file.ReadAt(at, fixed, kDescriptorSignatureSize);
        const std::uint32_t signature = load32(fixed);
        // The directory, or what is left of it, follows the entries.
        if (signature == kCentralHeaderSignature || signature == kEndOfCentralDirSignature ||
            signature == kZip64EndOfCentralDirSignature)
            break;
        if (signature != kLocalHeaderSignature) {
            unread.push_back("the " + std::to_string(fileEnd - at) + " bytes " + offsetText(at) +
                             " on: no local header there");
            break;
        }
        if (fileEnd - at < kLocalHeaderSize) {
            unread.push_back("the local header " + offsetText(at) + ": cut short by the end of the file");
            break;
        }
        m_file.ReadAt(at, fixed, kLocalHeaderSize);
        const EntryFields local = readRecord<LocalHeader>(fixed).entry;
        const std::uint64_t variableLength = std::uint64_t{local.nameLength} + local.extraLength;
        if (fileEnd - at - kLocalHeaderSize < variableLength) {
            unread.push_back("the local header " + offsetText(at) + ": cut short by the end of the file");
            break;
        }
        std::string variable(static_cast<std::size_t>(variableLength), '\0');
        m_file.ReadAt(at + kLocalHeaderSize, variable.data(), variable.size());
        const std::string_view extra = std::string_view(variable).substr(local.nameLength);

        EntryRecord header;
        // The local header's fields, as a central record without its own.
        CentralHeader asCentral;
        asCentral.entry = local;
        forEachPlainCentralField(header, asCentral, [](auto& field, const auto& recorded) { field = recorded; });
        header.compressedSize = local.compressedSize;
        header.uncompressedSize = local.uncompressedSize;
        header.localHeaderOffset = at;
        header.rawName = variable.substr(0, local.nameLength);
        header.localExtra = ExtraFields::descriptiveFields(extra);
        std::optional<CZipException> fault;
        CentralExtras extras;
        try {
            extras = scanCentralExtras(extra);
            std::uint32_t noDisk = 0;
            if (extras.zip64)
                applyZip64(*extras.zip64, header, noDisk);
        } catch (const CZipException& error) {
            fault = error;
        }
        header.fileName = decodeEntryName(header.rawName, (header.flags & kFlagUtf8) != 0, extras.unicodePath);
        header.systemAttributes = systemAttributes(header);
        header.timeStamp = modificationTime(extras.timestamp);
        std::wstring shownName = header.fileName;
        std::replace(shownName.begin(), shownName.end(), L'\\', L'/');
        const std::string named = "'" + Velk::OS::toUtf8(shownName) + "' " + offsetText(at);

        const std::uint64_t dataOffset = at + kLocalHeaderSize + variableLength;
        std::uint64_t end = 0;
        if (header.flags & kFlagDataDescriptor) {
            // The sizes and CRC-32 follow the data; a deflate stream's end
            // is found by inflating it.
            if (header.method != kMethodDeflate) {
                unread.push_back(named + " and what follows: where its data ends is not recorded");
                break;
            }
            const std::optional<std::uint64_t> length = deflatedLength(dataOffset);
            const bool wide = hasZip64Field(extra);
            std::uint64_t descriptor = dataOffset + (length ? *length : 0);
            unsigned char fields[kDescriptorSignatureSize + kDescriptorSize64];
            const std::uint64_t fieldsSize = kDescriptorSignatureSize + (wide ? kDescriptorSize64 : kDescriptorSize);
            if (!length || fileEnd - descriptor < fieldsSize - kDescriptorSignatureSize) {
                unread.push_back(named + " and what follows: its data is cut short or corrupt");
                break;
            }
            m_file.ReadAt(descriptor, fields, std::min(fieldsSize, fileEnd - descriptor));
            if (load32(fields) == kDataDescriptorSignature && fileEnd - descriptor >= fieldsSize)
                descriptor += kDescriptorSignatureSize;
            m_file.ReadAt(descriptor, fields, fieldsSize - kDescriptorSignatureSize);
            header.crc32 = load32(fields);
            header.compressedSize = wide ? load64(fields + 4) : load32(fields + 4);
            header.uncompressedSize = wide ? load64(fields + 12) : load32(fields + 8);
            if (header.compressedSize != *length && !fault)
                fault = CZipException(CZipException::eBadArchive, "data descriptor's size differs from the data's");
            end = descriptor + fieldsSize - kDescriptorSignatureSize;
        } else {
            if (fileEnd - dataOffset < header.compressedSize) {
                unread.push_back(named + ": its data runs past the end of the file");
                break;
            }
            end = dataOffset + header.compressedSize;
        }
        PlacedEntry placed;
        placed.localHeaderOffset = header.localHeaderOffset;
        placed.compressedSize = header.compressedSize;
        placed.uncompressedSize = header.uncompressedSize;
        placed.crc32 = header.crc32;
        placed.method = header.method;
        placed.flags = header.flags;
        placed.localLength = static_cast<std::uint32_t>(dataOffset - at);
        // What follows the data, for an entry whose data descriptor agrees
        // with it (the others are faulty and not extracted).
        const std::uint64_t dataEnd = dataOffset + header.compressedSize;
        if (end >= dataEnd && end - dataEnd <= kDescriptorSignatureSize + kDescriptorSize64)
            placed.descriptorLength = static_cast<std::uint32_t>(end - dataEnd);
        m_entries.push_back(placed);
        m_scanned.push_back(std::move(header));
        if (fault)
            setOpenFault(m_entries.size() - 1, *fault);
        at = end;
    }
    // Every entry's data lies before where the scan ended.
    m_centralDirStart = at;
}

std::optional<std::uint64_t> ZipArchiveReader::deflatedLength(std::uint64_t offset) const
{
    const std::uint64_t fileEnd = m_file.GetLength();
    Inflater inflater;
    z_stream& stream = inflater.stream();
    std::vector<unsigned char> in(kStreamChunkBytes);
    std::vector<unsigned char> out(kStreamChunkBytes);
    std::uint64_t position = offset;
    std::uint64_t consumed = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(fileEnd - position, in.size()));
            if (length == 0)
                return std::nullopt;
            m_file.ReadAt(position, in.data(), length);
            position += length;
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(length);
        }
        const uInt before = stream.avail_in;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        consumed += before - stream.avail_in;
        if (result == Z_STREAM_END)
            return consumed;
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (result != Z_OK)
            return std::nullopt;
    }
}

void ZipArchiveReader::checkPlacesFromDirectory()
{
    m_localChecked.assign(m_entries.size(), kUnchecked);
    m_placeByOffset.assign(m_entries.size(), ~std::size_t{0});
    m_byOffset.reserve(m_entries.size());
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index].faulty)
            continue;
        // The local header holds at least the name the directory gives.
        const PlacedEntry& header = m_entries[index];
        const std::uint64_t offset = header.localHeaderOffset;
        const std::size_t nameLength = recordedName(index).size();
        if (!fitsWithin(offset, kLocalHeaderSize, m_centralDirStart))
            setOpenFault(index, CZipException(CZipException::eBadArchive, "local header outside the archive's entries"));
        else if (!fitsWithin(offset + kLocalHeaderSize, nameLength, m_centralDirStart) ||
                 !fitsWithin(offset + kLocalHeaderSize + nameLength, header.compressedSize, m_centralDirStart))
            setOpenFault(index, CZipException(CZipException::eBadArchive, "entry data runs past the archive's entries"));
        else
            m_byOffset.push_back(index);
    }
    // Mostly the entries lie in the directory's order already.
    const auto byOffset = [&](std::size_t a, std::size_t b) {
        return m_entries[a].localHeaderOffset < m_entries[b].localHeaderOffset;
    };
    if (!std::is_sorted(m_byOffset.begin(), m_byOffset.end(), byOffset))
        std::sort(m_byOffset.begin(), m_byOffset.end(), byOffset);
    // Entries that start at one offset share their bytes.
    for (std::size_t place = 1; place < m_byOffset.size(); ++place) {
        const std::size_t a = m_byOffset[place - 1];
        const std::size_t b = m_byOffset[place];
        if (m_entries[a].localHeaderOffset == m_entries[b].localHeaderOffset) {
            setOpenFault(a, CZipException(CZipException::eBadArchive, kOverlap));
            setOpenFault(b, CZipException(CZipException::eBadArchive, kOverlap));
        }
    }
    for (std::size_t place = 0; place < m_byOffset.size(); ++place)
        m_placeByOffset[m_byOffset[place]] = place;
}

std::optional<ZipArchiveReader::EntrySpan> ZipArchiveReader::deferredSpan(std::size_t index)
{
    if (m_localChecked[index] == kUnchecked) {
        m_localChecked[index] = kHeaderChecked;
        if (!m_entries[index].faulty) {
            if (!m_deferredWindow)
                m_deferredWindow = std::make_unique<ZipReadWindow>(m_file, m_centralDirStart, kLayoutWindowBytes);
            try {
                localSpan(*m_deferredWindow, index);
            } catch (const CZipException& fault) {
                m_deferredFaults.insert_or_assign(index, fault);
            }
        }
    }
    // Its local length is set once its local header has checked out.
    if (m_entries[index].localLength == 0)
        return std::nullopt;
    return spanOf(index);
}

void ZipArchiveReader::checkDeferredEntry(std::size_t index)
{
    // Once only: what it finds is read without the lock afterwards.
    if (m_localChecked[index] == kChecked)
        return;
    const std::optional<EntrySpan> span = deferredSpan(index);
    m_localChecked[index] = kChecked;
    const std::size_t place = m_placeByOffset[index];
    if (!span || place == ~std::size_t{0})
        return;
    // Its bytes reach into the next entry's local header, or the previous
    // entry's reach into its own: entries sharing bytes, as non-recursive
    // zip bombs make them.
    const bool intoNext = place + 1 < m_byOffset.size() &&
                          span->end > m_entries[m_byOffset[place + 1]].localHeaderOffset;
    const std::optional<EntrySpan> previous =
        place > 0 ? deferredSpan(m_byOffset[place - 1]) : std::optional<EntrySpan>();
    if (intoNext || (previous && previous->end > span->begin))
        m_deferredFaults.insert_or_assign(index, CZipException(CZipException::eBadArchive, kOverlap));
}

void ZipArchiveReader::keepFault(std::size_t index, const CZipException& fault)
{
    if (!m_keepsFaultyEntries)
        throw;
    const std::lock_guard<std::mutex> hold(m_openFaultsLock);
    setOpenFault(index, fault);
}

void ZipArchiveReader::setOpenFault(std::size_t index, const CZipException& fault)
{
    m_openFaults.insert_or_assign(index, fault);
    m_entries[index].faulty = true;
}

const CZipException* ZipArchiveReader::openFault(std::uint64_t index) const
{
    if (index >= m_entries.size() || !m_entries[index].faulty)
        return nullptr;
    return &m_openFaults.find(static_cast<std::size_t>(index))->second;
}

const CZipException* ZipArchiveReader::entryFault(std::uint64_t index) const
{
    if (const CZipException* fault = openFault(index))
        return fault;
    if (!m_defersLocalHeaders || index >= m_entries.size())
        return nullptr;
    // Found by the deferred checks, perhaps on another thread; an element of
    // the map stays where it is while others are added.
    const std::lock_guard<std::mutex> hold(m_deferredLock);
    const auto found = m_deferredFaults.find(static_cast<std::size_t>(index));
    return found == m_deferredFaults.end() ? nullptr : &found->second;
}

std::string_view ZipArchiveReader::recordedName(std::size_t index) const
{
    const unsigned char* record = m_directory.get() + m_entries[index].recordOffset;
    return bytesView(record + kCentralHeaderSize, readRecord<CentralHeader>(record).entry.nameLength);
}

ZipArchiveReader::EntrySpan ZipArchiveReader::spanOf(std::size_t index) const
{
    return {m_entries[index].localHeaderOffset, entryEnd(index), index};
}

EntryRecord ZipArchiveReader::decodedRecord(std::uint64_t index, Detail detail, ZipReadWindow* window) const
{
    if (index >= m_entries.size())
        raise(CZipException::eInvalidArgument, "no entry with this index");
    if (!m_scanned.empty())
        return m_scanned[index];
    const PlacedEntry& placed = m_entries[index];
    const unsigned char* record = m_directory.get() + placed.recordOffset;
    const CentralHeader central = readRecord<CentralHeader>(record);
    const unsigned char* variable = record + kCentralHeaderSize;
    // As the open parsed it, which found whether it parses.
    if (placed.recordFaulty)
        return faultyCentralRecord(central, variable);
    const Decoded decoded = detail == Detail::eDescription ? Decoded::eWithoutTexts : Decoded::eEverything;
    // Made in place of the result, unless the local extra fields go in.
    if (detail != Detail::eWithLocalExtra || placed.localLength == 0)
        return parseCentralRecord(central, variable, decoded, m_keepsRecordedExtra, m_shift);
    EntryRecord header = parseCentralRecord(central, variable, decoded, m_keepsRecordedExtra, m_shift);
    {
        // The local header checked out: its name is as long as the
        // directory's, and its extra field runs up to the data.
        const std::uint64_t extraStart = placed.localHeaderOffset + kLocalHeaderSize + central.entry.nameLength;
        const auto extraLength = static_cast<std::size_t>(dataOffset(index) - extraStart);
        if (extraLength != 0) {
            std::string extra(extraLength, '\0');
            if (window != nullptr)
                std::memcpy(extra.data(), window->view(extraStart, extraLength), extraLength);
            else
                m_file.ReadAt(extraStart, extra.data(), extraLength);
            header.localExtra = ExtraFields::descriptiveFields(extra);
        }
    }
    return header;
}

std::optional<std::string_view> ZipArchiveReader::plainRecordedName(std::size_t index) const
{
    const PlacedEntry& placed = m_entries[index];
    if (!m_scanned.empty() || placed.recordFaulty)
        return std::nullopt;
    const unsigned char* record = m_directory.get() + placed.recordOffset;
    const CentralHeader central = readRecord<CentralHeader>(record);
    const std::string_view raw = bytesView(record + kCentralHeaderSize, central.entry.nameLength);
    const std::optional<std::string_view> unicodePath =
        scanCentralExtras(bytesView(record + kCentralHeaderSize + raw.size(), central.entry.extraLength)).unicodePath;
    if (!isPlainName(raw, (central.entry.flags & kFlagUtf8) != 0, unicodePath))
        return std::nullopt;
    return raw;
}

bool ZipArchiveReader::isNamed(std::uint64_t index, std::wstring_view name) const
{
    if (index >= m_entries.size())
        return false;
    // A plain name decodes to its bytes with `\` for `/`, and a directory's
    // package name may add a delimiter: a name that differs from those
    // bytes is another.
    if (const std::optional<std::string_view> raw = plainRecordedName(static_cast<std::size_t>(index))) {
        if (name.size() < raw->size() || name.size() > raw->size() + 1)
            return false;
        for (std::size_t i = 0; i < raw->size(); ++i) {
            if (name[i] != ((*raw)[i] == '/' ? L'\\' : static_cast<wchar_t>((*raw)[i])))
                return false;
        }
    }
    return describedRecord(index).packageName() == name;
}

std::uint64_t ZipArchiveReader::packageNameInto(std::uint64_t index, std::wstring& name) const
{
    const PlacedEntry& placed = m_entries.at(static_cast<std::size_t>(index));
    // A plain name is its bytes with `\` for `/` when it ends with `/` (a
    // directory's) or the entry holds data (no directory's); an empty entry
    // may be a directory by its attributes alone, which the record tells.
    if (const std::optional<std::string_view> raw = plainRecordedName(static_cast<std::size_t>(index));
        raw && (raw->ends_with('/') || placed.compressedSize != 0 || placed.uncompressedSize != 0)) {
        name.resize(raw->size());
        std::transform(raw->begin(), raw->end(), name.begin(),
                       [](char c) { return c == '/' ? L'\\' : static_cast<wchar_t>(c); });
        return placed.uncompressedSize;
    }
    EntryRecord record = describedRecord(index);
    const std::uint64_t size = record.uncompressedSize;
    name = std::move(record).packageName();
    return size;
}

EntryRecord ZipArchiveReader::record(std::uint64_t index) const
{
    return decodedRecord(index, Detail::eWithLocalExtra, nullptr);
}

EntryRecord ZipArchiveReader::centralRecord(std::uint64_t index) const
{
    return decodedRecord(index, Detail::eCentral, nullptr);
}

EntryRecord ZipArchiveReader::describedRecord(std::uint64_t index) const
{
    return decodedRecord(index, Detail::eDescription, nullptr);
}

void ZipArchiveReader::extractFile(std::uint64_t index, CZipMemFile& target, bool rewind)
{
    extractWith(*m_codec, CZipExtraction{index, &target});
    target.Seek(0, rewind ? CZipAbstractFile::begin : CZipAbstractFile::end);
}

std::shared_ptr<const CZipKeptEntry> ZipArchiveReader::keepEntry(std::uint64_t index) const
{
    return std::make_shared<const CZipKeptEntry>(record(index), nullptr);
}

void ZipArchiveReader::extractFiles(const CZipExtractionList& entries, const ZipProgressSink& progress)
{
    std::uint64_t bytesDone = 0;
    const auto report = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            bytesDone += m_entries[entries[i].index].uncompressedSize;
        if (progress)
            progress(end, bytesDone);
    };
    // A large entry is extracted by the caller in pieces, reporting between
    // them; the entries between large ones go to the codec threads.
    const auto pieced = [&](std::size_t i) {
        const std::uint64_t index = entries[i].index;
        return index < m_entries.size() && m_entries[index].uncompressedSize >= kPiecedEntryBytes;
    };
    std::vector<std::unique_ptr<Codec>> codecs;
    KeptBytes kept = keptBytesFor(entries);
    std::size_t begin = 0;
    while (begin < entries.size()) {
        if (pieced(begin)) {
            const CZipExtraction entry = entries[begin];
            const std::shared_ptr<unsigned char> keptBytes = keptShare(kept, entry, kept.next);
            if (keptBytes)
                kept.next += m_entries[entry.index].compressedSize;
            extractInPieces(entry, keptBytes, [&](std::uint64_t entryBytes) {
                if (progress)
                    progress(begin, bytesDone + entryBytes);
            });
            entry.target->Seek(0, CZipAbstractFile::begin);
            report(begin, begin + 1);
            ++begin;
            continue;
        }
        std::size_t end = begin + 1;
        while (end < entries.size() && !pieced(end))
            ++end;
        extractSideBySide(entries, begin, end, codecs, kept, report);
        begin = end;
    }
}

void ZipArchiveReader::extractSideBySide(const CZipExtractionList& entries, std::size_t begin,
                                         std::size_t end, std::vector<std::unique_ptr<Codec>>& codecs,
                                         KeptBytes& kept, const std::function<void(std::size_t, std::size_t)>& report)
{
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(ZipWorkerPool::configuredThreads(), end - begin));
    // The block of the batch under way, held until the next batch's is made.
    ZipMemBlockHold batchBlock;
    // Where each entry of the batch under way finds its kept bytes in
    // kept.block, from the batch's first (a batch at a time, so that no list
    // of every entry's share is made).
    std::size_t batchFirst = 0;
    std::vector<std::uint64_t> keptOffsets;
    const auto beforeBatch = [&](std::size_t batchBegin, std::size_t batchEnd) {
        batchBlock.reset();
        batchBlock = shareBatchBlock(entries, begin + batchBegin, begin + batchEnd);
        batchFirst = batchBegin;
        keptOffsets.clear();
        if (!kept.block)
            return;
        for (std::size_t i = begin + batchBegin; i < begin + batchEnd; ++i) {
            keptOffsets.push_back(kept.next);
            const CZipExtraction entry = entries[i];
            if (keepsBytes(entry))
                kept.next += m_entries[entry.index].compressedSize;
        }
    };

    // The caller's slot uses the reader's own codec; the others are made
    // when their thread first takes work.
    if (codecs.size() < threads)
        codecs.resize(threads);
    ZipWorkerPool::shared().runSliced(
        threads, end - begin, kSlicing, [&](std::size_t i) { return batchWeight(m_entries[entries[begin + i].index]); },
        [&](unsigned slot, std::size_t i) {
            if (slot != 0 && !codecs[slot])
                codecs[slot] = std::make_unique<Codec>(m_file, m_centralDirStart);
            const CZipExtraction entry = entries[begin + i];
            const std::shared_ptr<unsigned char> keptBytes =
                kept.block ? keptShare(kept, entry, keptOffsets[i - batchFirst]) : nullptr;
            extractWith(slot == 0 ? *m_codec : *codecs[slot], entry, keptBytes);
            entry.target->Seek(0, CZipAbstractFile::begin);
            // On one thread every entry is done on the caller, in order:
            // it is told of each at once.
            if (threads <= 1)
                report(begin + i, begin + i + 1);
        },
        [&](std::size_t batchBegin, std::size_t batchEnd) {
            // Compressed bytes read for a large entry are not kept past its
            // batch, so that the threads never hold more than one batch's
            // worth.
            m_codec->m_window.shrinkToCapacity();
            for (const std::unique_ptr<Codec>& codec : codecs) {
                if (codec)
                    codec->m_window.shrinkToCapacity();
            }
            if (threads > 1)
                report(begin + batchBegin, begin + batchEnd);
        },
        beforeBatch);
}

ZipMemBlockHold ZipArchiveReader::shareBatchBlock(const CZipExtractionList& entries, std::size_t begin,
                                                  std::size_t end) const
{
    // The entries that take a share: a file that holds nothing yet, an
    // entry whose declared size passed the checks (so that a lying header
    // gets no room), and not so large that a buffer of its own costs more
    // than its share would save: a share that is written moves out, which
    // copies it.
    const auto shares = [&](const CZipExtraction& entry) {
        const std::uint64_t size = m_entries[entry.index].uncompressedSize;
        return size != 0 && size <= kSharedEntryBytes && entry.target->isBare() && isExtractable(entry.index);
    };
    std::uint64_t total = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const CZipExtraction entry = entries[i];
        if (shares(entry))
            total += ZipMemBlock::footprint(m_entries[entry.index].uncompressedSize);
    }
    if (total == 0)
        return nullptr;
    // Without a block (no memory for it in one piece) every file gets a
    // buffer of its own, as it would without blocks at all.
    // It comes from the environment of the files that take their shares.
    std::size_t first = begin;
    while (!shares(entries[first]))
        ++first;
    ZipMemBlockHold block = ZipMemBlock::make(entries[first].target->env(), total);
    if (!block)
        return nullptr;
    unsigned char* next = block->data();
    for (std::size_t i = begin; i < end; ++i) {
        const CZipExtraction entry = entries[i];
        if (!shares(entry))
            continue;
        const std::uint64_t size = m_entries[entry.index].uncompressedSize;
        entry.target->shareBlock(*block, next, size);
        next += ZipMemBlock::footprint(size);
    }
    return block;
}

bool ZipArchiveReader::isExtractable(std::uint64_t index) const noexcept
{
    try {
        extractable(index);
        return true;
    } catch (...) {
        return false;
    }
}

bool ZipArchiveReader::keepsBytes(const CZipExtraction& entry) const
{
    return entry.kept != nullptr && entry.index < m_entries.size() && m_entries[entry.index].method == kMethodDeflate &&
           m_entries[entry.index].compressedSize != 0;
}

ZipArchiveReader::KeptBytes ZipArchiveReader::keptBytesFor(const CZipExtractionList& entries) const
{
    // The layout check has found the entries' data apart from each other and
    // before the central directory, so the total stays within the file.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CZipExtraction entry = entries[i];
        if (keepsBytes(entry))
            total += m_entries[entry.index].compressedSize;
    }
    if (total == 0)
        return {};
    if (total > m_centralDirStart)
        raise(CZipException::eBadArchive, kOverlap);
    return {std::shared_ptr<unsigned char[]>(new unsigned char[static_cast<std::size_t>(total)])};
}

std::shared_ptr<unsigned char> ZipArchiveReader::keptShare(const KeptBytes& kept, const CZipExtraction& entry,
                                                           std::uint64_t offset) const
{
    if (!kept.block || !keepsBytes(entry))
        return nullptr;
    return std::shared_ptr<unsigned char>(kept.block, kept.block.get() + offset);
}

const ZipArchiveReader::PlacedEntry& ZipArchiveReader::extractable(std::uint64_t index) const
{
    if (index >= m_entries.size())
        raise(CZipException::eInvalidArgument, "no entry with this index");
    if (const CZipException* fault = entryFault(index))
        raise(fault->GetCause(), fault->what());
    const PlacedEntry& header = m_entries[index];
    if (header.flags & (kFlagEncrypted | kFlagStrongEncryption))
        raise(CZipException::eUnsupported, "encrypted entries are not supported");
    const std::uint64_t compressed = header.compressedSize;
    const std::uint64_t size = header.uncompressedSize;
    if (header.method == kMethodStored) {
        if (size != compressed)
            raise(CZipException::eBadSize, "stored entry's sizes differ");
    } else if (header.method == kMethodDeflate) {
        if (size > kDeflateSlack && (size - kDeflateSlack) / kMaxDeflateRatio > compressed)
            raise(CZipException::eBadSize, "declared size beyond what the compressed data can hold");
    } else {
        const char* name = methodName(header.method);
        raise(CZipException::eUnsupported, "compression method not supported: " +
                                               std::string(name ? name : "unknown") + ", method " +
                                               std::to_string(header.method));
    }
    return header;
}

void ZipArchiveReader::streamFile(std::uint64_t index,
                                  const std::function<void(const unsigned char*, std::size_t)>& sink)
{
    if (m_defersLocalHeaders && index < m_entries.size()) {
        const std::lock_guard<std::mutex> hold(m_deferredLock);
        checkDeferredEntry(static_cast<std::size_t>(index));
    }
    const PlacedEntry& header = extractable(index);
    std::uint64_t position = dataOffset(index);
    std::uint64_t compressedLeft = header.compressedSize;
    std::uint64_t delivered = 0;
    std::uint32_t crc = 0;
    // The buffers (and inflater) of an earlier read, grown where this entry
    // needs more: reading many small entries allocates nothing per entry.
    const std::unique_ptr<StreamScratch, ScratchReturn> scratch(takeScratch(), ScratchReturn{this});
    const auto inRoom = static_cast<std::size_t>(std::min<std::uint64_t>(compressedLeft, kStreamChunkBytes));
    std::vector<unsigned char>& in = scratch->in;
    if (in.size() < inRoom)
        in.resize(inRoom);
    // Reads the next piece of compressed data into `in`; gives its length.
    const auto readPiece = [&] {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(compressedLeft, inRoom));
        m_file.ReadAt(position, in.data(), length);
        position += length;
        compressedLeft -= length;
        return length;
    };
    const auto deliver = [&](const unsigned char* data, std::size_t length) {
        if (length > header.uncompressedSize - delivered)
            raise(CZipException::eBadSize, "inflated data does not have the declared size");
        delivered += length;
        crc = libdeflate_crc32(crc, data, length);
        sink(data, length);
    };

    if (header.method == kMethodStored) {
        while (compressedLeft > 0) {
            const std::size_t length = readPiece();
            deliver(in.data(), length);
        }
    } else {
        // An entry without compressed bytes holds no stream at all, which
        // zlib refuses, as the whole-entry reader does.
        if (!scratch->inflater)
            scratch->inflater = std::make_unique<Inflater>();
        else if (inflateReset(&scratch->inflater->stream()) != Z_OK)
            throw std::bad_alloc();
        z_stream& stream = scratch->inflater->stream();
        // What an earlier entry left unread is not this one's.
        stream.next_in = nullptr;
        stream.avail_in = 0;
        // Output goes in pieces no larger than the entry; the buffer grows
        // to the largest piece an entry has needed (growing zeroes it, which
        // for a small entry costs more than inflating it).
        const auto outRoom =
            static_cast<std::size_t>(std::clamp<std::uint64_t>(header.uncompressedSize, 1, kStreamChunkBytes));
        std::vector<unsigned char>& out = scratch->out;
        if (out.size() < outRoom)
            out.resize(outRoom);
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (stream.avail_in == 0 && compressedLeft > 0) {
                stream.avail_in = static_cast<uInt>(readPiece());
                stream.next_in = in.data();
            }
            // With room for output every time, Z_BUF_ERROR means that the
            // stream needs input past the entry's compressed size.
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(outRoom);
            result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_MEM_ERROR)
                throw std::bad_alloc();
            if (result != Z_OK && result != Z_STREAM_END)
                raise(CZipException::eBadArchive, "compressed data is corrupt");
            deliver(out.data(), outRoom - stream.avail_out);
        }
    }
    if (delivered != header.uncompressedSize)
        raise(CZipException::eBadSize, "inflated data does not have the declared size");
    if (crc != header.crc32)
        raise(CZipException::eBadCrc, "CRC-32 mismatch");
}

void ZipArchiveReader::extractWith(Codec& codec, const CZipExtraction& entry,
                                   const std::shared_ptr<unsigned char>& keptBytes) const
{
    const std::uint64_t index = entry.index;
    CZipMemFile& target = *entry.target;
    const PlacedEntry& header = extractable(index);
    const std::uint64_t compressed = header.compressedSize;
    const std::uint64_t size = header.uncompressedSize;

    sizeForOverwrite(target, size);
    try {
        unsigned char* out = target.GetBuffer();
        // The kept entry's local extra field lies right before the data:
        // read through the window first, the data then mostly lies in it.
        std::optional<EntryRecord> keptRecord;
        if (entry.kept != nullptr)
            keptRecord = decodedRecord(index, Detail::eWithLocalExtra, &codec.m_window);
        const std::uint64_t dataOffset = this->dataOffset(index);

        if (header.method == kMethodStored) {
            if (size > kWindowedStoredBytes)
                m_file.ReadAt(dataOffset, out, size);
            else if (size > 0)
                std::memcpy(out, codec.m_window.view(dataOffset, static_cast<std::size_t>(size)), static_cast<std::size_t>(size));
        } else {
            // Compressed bytes to keep go to their share of the kept block:
            // large ones are read straight into it, so that they are not in
            // memory twice, small ones copied from the window, whose bytes
            // are gone with its next read.
            const unsigned char* in = nullptr;
            if (keptBytes != nullptr && compressed > kWindowedStoredBytes) {
                m_file.ReadAt(dataOffset, keptBytes.get(), compressed);
                in = keptBytes.get();
            } else {
                in = codec.m_window.view(dataOffset, static_cast<std::size_t>(compressed));
                if (keptBytes != nullptr)
                    std::memcpy(keptBytes.get(), in, static_cast<std::size_t>(compressed));
            }
            unsigned char empty = 0;
            const libdeflate_result result =
                libdeflate_deflate_decompress(codec.m_decompressor, in, compressed, out ? out : &empty, size, nullptr);
            if (result == LIBDEFLATE_SHORT_OUTPUT || result == LIBDEFLATE_INSUFFICIENT_SPACE)
                raise(CZipException::eBadSize, "inflated data does not have the declared size");
            // What libdeflate takes beyond zlib's rules is refused too, so
            // that every reader gives the same verdict (ZipDeflateCheck.h).
            if (result != LIBDEFLATE_SUCCESS || !isStrictDeflateStream(in, static_cast<std::size_t>(compressed)))
                raise(CZipException::eBadArchive, "compressed data is corrupt");
        }

        if (libdeflate_crc32(0, out, size) != header.crc32)
            raise(CZipException::eBadCrc, "CRC-32 mismatch");
        if (keptRecord)
            *entry.kept = std::make_shared<const CZipKeptEntry>(*keptRecord, keptBytes);
    } catch (...) {
        target.SetLength(0);
        throw;
    }
}

void ZipArchiveReader::extractInPieces(const CZipExtraction& entry, const std::shared_ptr<unsigned char>& keptBytes,
                                       const std::function<void(std::uint64_t bytesDone)>& progress) const
{
    CZipMemFile& target = *entry.target;
    const PlacedEntry& header = extractable(entry.index);
    const std::uint64_t size = header.uncompressedSize;
    sizeForOverwrite(target, size);
    try {
        unsigned char* out = target.GetBuffer();
        std::uint64_t position = dataOffset(entry.index);
        std::uint64_t compressedLeft = header.compressedSize;
        std::uint64_t done = 0;
        std::uint32_t crc = 0;
        // Takes in the `length` bytes inflated at `out` + `done`.
        const auto produced = [&](std::size_t length) {
            crc = libdeflate_crc32(crc, out + done, length);
            done += length;
            progress(done);
        };
        if (header.method == kMethodStored) {
            while (done < size) {
                const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kInflatePieceBytes));
                m_file.ReadAt(position + done, out + done, length);
                produced(length);
            }
        } else {
            // zlib's inflater holds every stream to zlib's rules itself, so
            // no strict walk is needed after it. Compressed bytes to keep are
            // read into their share of the kept block and inflated from
            // there; others through a buffer of one piece.
            std::vector<unsigned char> buffer(keptBytes != nullptr ? 0 : kStreamChunkBytes);
            Inflater inflater;
            z_stream& stream = inflater.stream();
            unsigned char excess = 0;
            int result = Z_OK;
            while (result != Z_STREAM_END) {
                if (stream.avail_in == 0 && compressedLeft > 0) {
                    const std::uint64_t readSoFar = header.compressedSize - compressedLeft;
                    unsigned char* in = keptBytes != nullptr ? keptBytes.get() + readSoFar : buffer.data();
                    const auto length = static_cast<std::size_t>(
                        std::min<std::uint64_t>(compressedLeft, keptBytes != nullptr ? kInflatePieceBytes : buffer.size()));
                    m_file.ReadAt(position, in, length);
                    position += length;
                    compressedLeft -= length;
                    stream.next_in = in;
                    stream.avail_in = static_cast<uInt>(length);
                }
                // Once the declared size is reached, one byte of room more
                // tells a stream that goes on from one that ends there.
                const bool full = done == size;
                const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kInflatePieceBytes));
                stream.next_out = full ? &excess : out + done;
                stream.avail_out = full ? 1 : static_cast<uInt>(room);
                result = inflate(&stream, Z_NO_FLUSH);
                if (result == Z_MEM_ERROR)
                    throw std::bad_alloc();
                if (full && stream.avail_out == 0)
                    raise(CZipException::eBadSize, "inflated data does not have the declared size");
                // With room for output every time, Z_BUF_ERROR means that
                // the stream needs input past the entry's compressed size.
                if (result != Z_OK && result != Z_STREAM_END)
                    raise(CZipException::eBadArchive, "compressed data is corrupt");
                if (!full)
                    produced(room - stream.avail_out);
            }
            if (done != size)
                raise(CZipException::eBadSize, "inflated data does not have the declared size");
        }
        if (crc != header.crc32)
            raise(CZipException::eBadCrc, "CRC-32 mismatch");
        if (entry.kept != nullptr)
            *entry.kept = std::make_shared<const CZipKeptEntry>(record(entry.index), keptBytes);
    } catch (...) {
        target.SetLength(0);
        throw;
    }
}

} // namespace ZipEngine
