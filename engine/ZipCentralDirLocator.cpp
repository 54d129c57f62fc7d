#include "ZipCentralDirLocator.h"

#include "ZipBounds.h"
#include "ZipFormat.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace ZipFormat;
using ZipBounds::fitsWithin;

namespace {

// Fields of the end-of-central-directory record.
constexpr std::size_t kEndDisk = 4;
constexpr std::size_t kEndCentralDirDisk = 6;
constexpr std::size_t kEndEntriesOnDisk = 8;
constexpr std::size_t kEndTotalEntries = 10;
constexpr std::size_t kEndCentralDirSize = 12;
constexpr std::size_t kEndCentralDirOffset = 16;
constexpr std::size_t kEndCommentLength = 20;

// Fields of the ZIP64 locator and end record.
constexpr std::size_t kLocatorDisk = 4;
constexpr std::size_t kLocatorEndOffset = 8;
constexpr std::size_t kLocatorTotalDisks = 16;
constexpr std::size_t kEnd64RecordSize = 4;  // size of what follows this field
constexpr std::size_t kEnd64SizeFieldEnd = 12;
constexpr std::size_t kEnd64FixedRemainder = kZip64EndOfCentralDirSize - kEnd64SizeFieldEnd;
constexpr std::size_t kEnd64Disk = 16;
constexpr std::size_t kEnd64CentralDirDisk = 20;
constexpr std::size_t kEnd64EntriesOnDisk = 24;
constexpr std::size_t kEnd64TotalEntries = 32;
constexpr std::size_t kEnd64CentralDirSize = 40;
constexpr std::size_t kEnd64CentralDirOffset = 48;

// The values both end records describe, after ZIP64 resolution.
struct DirectoryFields
{
    std::uint64_t disk = 0;
    std::uint64_t centralDirDisk = 0;
    std::uint64_t entriesOnDisk = 0;
    std::uint64_t totalEntries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    // Where the records end in the file: the first end record that follows
    // them.
    std::uint64_t end = 0;
    bool zip64 = false;
};

class Locator
{
public:
    explicit Locator(const CZipAbstractFile& file) : m_file(file), m_length(file.GetLength()) {}

    ZipCentralDirLocation locate()
    {
        if (m_length < kEndOfCentralDirSize)
            throw CZipException(CZipException::eBadArchive, "file too short to be an archive");
        const std::uint64_t window = std::min<std::uint64_t>(m_length, kEndSearchWindow);
        m_tailStart = m_length - window;
        m_tail.resize(window);
        m_file.ReadAt(m_tailStart, m_tail.data(), window);

        std::vector<std::uint64_t> candidates; // latest first
        for (std::size_t i = window - kEndOfCentralDirSize + 1; i-- > 0;) {
            if (load32(&m_tail[i]) == kEndOfCentralDirSignature)
                candidates.push_back(m_tailStart + i);
        }
        if (candidates.empty())
            throw CZipException(CZipException::eBadArchive, "no end-of-central-directory record");

        for (bool shifted : {false, true}) {
            for (std::uint64_t position : candidates) {
                if (auto location = evaluate(position, shifted))
                    return *location;
            }
        }
        throw CZipException(m_failureCause, m_failure);
    }

private:
    // Reads bytes at `position`, from the tail already in memory when they
    // lie there; false when they are not all inside the file.
    bool readBytes(std::uint64_t position, unsigned char* out, std::size_t count) const
    {
        if (!fitsWithin(position, count, m_length))
            return false;
        if (position >= m_tailStart) {
            std::copy_n(&m_tail[position - m_tailStart], count, out);
        } else {
            m_file.ReadAt(position, out, count);
        }
        return true;
    }

    struct Rejection
    {
        CZipException::ECause cause;
        const char* reason;
    };

    std::nullopt_t reject(CZipException::ECause cause, const char* reason)
    {
        // The latest candidate's reason is the one worth reporting.
        if (m_failure.empty()) {
            m_failureCause = cause;
            m_failure = reason;
        }
        return std::nullopt;
    }

    std::optional<ZipCentralDirLocation> evaluate(std::uint64_t position, bool shifted)
    {
        const unsigned char* end = &m_tail[position - m_tailStart];
        const std::uint16_t commentLength = load16(end + kEndCommentLength);
        if (!fitsWithin(position + kEndOfCentralDirSize, commentLength, m_length))
            return reject(CZipException::eBadArchive, "archive comment runs past the end of the file");

        DirectoryFields fields;
        fields.disk = load16(end + kEndDisk);
        fields.centralDirDisk = load16(end + kEndCentralDirDisk);
        fields.entriesOnDisk = load16(end + kEndEntriesOnDisk);
        fields.totalEntries = load16(end + kEndTotalEntries);
        fields.size = load32(end + kEndCentralDirSize);
        fields.offset = load32(end + kEndCentralDirOffset);
        fields.end = position;

        unsigned char locator[kZip64LocatorSize];
        std::uint64_t shift64 = 0;
        if (position >= kZip64LocatorSize && readBytes(position - kZip64LocatorSize, locator, sizeof locator) &&
            load32(locator) == kZip64LocatorSignature) {
            // The four signature bytes may as well end a name or a comment
            // that happens to hold them. They are taken for a locator only
            // when a ZIP64 end record stands where they point, and that record
            // must then be consistent. Failing that, an end record that needs
            // no ZIP64 describes the archive on its own.
            std::uint64_t record64 = 0;
            if (const std::optional<Rejection> fault =
                    findZip64Record(position - kZip64LocatorSize, locator, shifted, record64)) {
                if (needsZip64(fields))
                    return reject(fault->cause, fault->reason);
            } else if (const std::optional<Rejection> inconsistent =
                           applyZip64(record64, position - kZip64LocatorSize, locator, shifted, fields, shift64)) {
                return reject(inconsistent->cause, inconsistent->reason);
            }
        }

        if (fields.disk != 0 || fields.centralDirDisk != 0 || fields.entriesOnDisk != fields.totalEntries)
            return reject(CZipException::eUnsupported, "multi-disk archives are not supported");

        ZipCentralDirLocation location;
        location.size = fields.size;
        location.count = fields.totalEntries;
        if (!shifted) {
            if (!fitsWithin(fields.offset, fields.size, fields.end))
                return reject(CZipException::eBadArchive, "central directory lies outside the file");
            location.start = fields.offset;
        } else {
            if (fields.size > fields.end || fields.end - fields.size <= fields.offset)
                return reject(CZipException::eBadArchive, "central directory lies outside the file");
            location.start = fields.end - fields.size;
            location.shift = location.start - fields.offset;
            if (fields.zip64 && shift64 != location.shift)
                return reject(CZipException::eBadArchive, "end records disagree on the archive's position");
        }

        // Every record takes at least 46 bytes: a count beyond that is a lie
        // and must not size anything.
        if (location.count > location.size / kCentralHeaderSize)
            return reject(CZipException::eBadArchive, "entry count exceeds what the central directory can hold");
        if (location.size > 0) {
            unsigned char signature[4];
            if (!readBytes(location.start, signature, sizeof signature) ||
                load32(signature) != kCentralHeaderSignature)
                return reject(CZipException::eBadArchive, "no central directory where the end record points");
        }
        return location;
    }

    // Where the ZIP64 end record that the locator at `locatorPosition` names
    // lies, or why no such record is there.
    std::optional<Rejection> findZip64Record(std::uint64_t locatorPosition, const unsigned char* locator,
                                             bool shifted, std::uint64_t& recordPosition) const
    {
        if (load32(locator + kLocatorDisk) != 0 || load32(locator + kLocatorTotalDisks) > 1)
            return Rejection{CZipException::eUnsupported, "multi-disk archives are not supported"};
        const std::uint64_t recorded = load64(locator + kLocatorEndOffset);
        // Unshifted, the record is where the locator says; shifted, it is the
        // fixed-size record right in front of the locator.
        std::uint64_t position = recorded;
        if (shifted) {
            if (locatorPosition < kZip64EndOfCentralDirSize ||
                locatorPosition - kZip64EndOfCentralDirSize < recorded)
                return Rejection{CZipException::eBadArchive, "ZIP64 end record lies outside the file"};
            position = locatorPosition - kZip64EndOfCentralDirSize;
        }
        unsigned char signature[4];
        if (!fitsWithin(position, kZip64EndOfCentralDirSize, locatorPosition) ||
            !readBytes(position, signature, sizeof signature) || load32(signature) != kZip64EndOfCentralDirSignature)
            return Rejection{CZipException::eBadArchive, "no ZIP64 end record where the locator points"};
        recordPosition = position;
        return std::nullopt;
    }

    // Reads the ZIP64 end record at `position`, named by the locator at
    // `locatorPosition`, and puts its values in `fields`; the 16- and 32-bit
    // fields of the plain end record must be their "see ZIP64" maximum or
    // agree with it. Gives why the record is inconsistent, or nothing.
    std::optional<Rejection> applyZip64(std::uint64_t position, std::uint64_t locatorPosition,
                                        const unsigned char* locator, bool shifted, DirectoryFields& fields,
                                        std::uint64_t& shift) const
    {
        unsigned char record[kZip64EndOfCentralDirSize];
        readBytes(position, record, sizeof record); // inside the file: findZip64Record checked
        const std::uint64_t remainder = load64(record + kEnd64RecordSize);
        if (remainder < kEnd64FixedRemainder ||
            !fitsWithin(position + kEnd64SizeFieldEnd, remainder, locatorPosition))
            return Rejection{CZipException::eBadArchive, "ZIP64 end record has an impossible size"};

        const DirectoryFields wide{load32(record + kEnd64Disk),
                                   load32(record + kEnd64CentralDirDisk),
                                   load64(record + kEnd64EntriesOnDisk),
                                   load64(record + kEnd64TotalEntries),
                                   load64(record + kEnd64CentralDirSize),
                                   load64(record + kEnd64CentralDirOffset),
                                   position,
                                   true};
        const auto agrees = [](std::uint64_t narrow, std::uint64_t max, std::uint64_t value) {
            return narrow == max || narrow == value;
        };
        if (!agrees(fields.disk, kMax16, wide.disk) || !agrees(fields.centralDirDisk, kMax16, wide.centralDirDisk) ||
            !agrees(fields.entriesOnDisk, kMax16, wide.entriesOnDisk) ||
            !agrees(fields.totalEntries, kMax16, wide.totalEntries) || !agrees(fields.size, kMax32, wide.size) ||
            !agrees(fields.offset, kMax32, wide.offset))
            return Rejection{CZipException::eBadArchive, "end record and ZIP64 end record disagree"};
        fields = wide;
        shift = shifted ? position - load64(locator + kLocatorEndOffset) : 0;
        return std::nullopt;
    }

    // True when a field of the plain end record holds its "see ZIP64"
    // maximum, so that the record alone cannot describe the archive.
    static bool needsZip64(const DirectoryFields& fields)
    {
        return fields.disk == kMax16 || fields.centralDirDisk == kMax16 || fields.entriesOnDisk == kMax16 ||
               fields.totalEntries == kMax16 || fields.size == kMax32 || fields.offset == kMax32;
    }

    const CZipAbstractFile& m_file;
    const std::uint64_t m_length;
    std::uint64_t m_tailStart = 0;
    std::vector<unsigned char> m_tail;
    CZipException::ECause m_failureCause = CZipException::eBadArchive;
    std::string m_failure;
};

} // namespace

ZipCentralDirLocation locateCentralDirectory(const CZipAbstractFile& file)
{
    return Locator(file).locate();
}
