#include "engine/core/ZipCentralDirLocator.h"

#include "engine/core/ZipBounds.h"
#include "engine/core/ZipRaise.h"
#include "engine/core/ZipRecords.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace ZipEngine {

using namespace Format;

namespace {

// The part of the ZIP64 end record that its size field counts and that
// every version of the record holds.
constexpr std::size_t kZip64EndFixedRemainder =
    kZip64EndOfCentralDirSize - sizeof Zip64EndOfCentralDir::kSignature - sizeof(Zip64EndOfCentralDir::remainingSize);

// The directory's description after ZIP64 resolution, in the form of the
// ZIP64 end record, whose fields hold those of the plain one.
struct DirectoryFields
{
    Zip64EndOfCentralDir values;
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
            raise(CZipException::eBadArchive, "file too short to be an archive");
        const std::uint64_t window = std::min<std::uint64_t>(m_length, kEndSearchWindow);
        loadTail(std::min<std::uint64_t>(window, kEndFirstReadSize));

        // The candidates, latest first, are taken as they are found: an
        // archive without a comment ends with its record, which the search
        // then meets at once instead of after the whole window, in the small
        // tail read first. The search reads the rest of the window only when
        // it gets there. Only when no candidate describes the archive as it
        // lies are they tried again for an archive shifted in the file.
        std::vector<std::uint64_t> candidates;
        for (std::uint64_t position = m_length - kEndOfCentralDirSize + 1; position-- > m_length - window;) {
            if (position < m_tailStart)
                loadTail(window);
            if (!hasSignature<EndOfCentralDir>(tailAt(position)))
                continue;
            candidates.push_back(position);
            if (auto location = evaluate(position, false))
                return *location;
        }
        if (candidates.empty())
            raise(CZipException::eBadArchive, "no end-of-central-directory record");

        for (std::uint64_t position : candidates) {
            if (auto location = evaluate(position, true))
                return *location;
        }
        raise(m_failureCause, m_failure);
    }

private:
    // Makes the file's last `length` bytes, which hold those loaded before,
    // the tail: a file held in memory is viewed in place, another read once
    // for the bytes not yet loaded.
    void loadTail(std::uint64_t length)
    {
        const std::uint64_t start = m_length - length;
        if (const unsigned char* direct = m_file.GetDirectData()) {
            m_tail = direct + start;
        } else {
            const std::size_t loaded = m_tailBuffer.size();
            std::vector<unsigned char> buffer(static_cast<std::size_t>(length));
            std::copy(m_tailBuffer.begin(), m_tailBuffer.end(), buffer.end() - static_cast<std::ptrdiff_t>(loaded));
            m_file.ReadAt(start, buffer.data(), length - loaded);
            m_tailBuffer = std::move(buffer);
            m_tail = m_tailBuffer.data();
        }
        m_tailStart = start;
    }

    const unsigned char* tailAt(std::uint64_t position) const { return m_tail + (position - m_tailStart); }

    // Reads bytes at `position`, from the tail already in memory when they
    // lie there; false when they are not all inside the file.
    bool readBytes(std::uint64_t position, unsigned char* out, std::size_t count) const
    {
        if (!fitsWithin(position, count, m_length))
            return false;
        if (position >= m_tailStart) {
            std::copy_n(tailAt(position), count, out);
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
        const EndOfCentralDir end = readRecord<EndOfCentralDir>(tailAt(position));
        if (!fitsWithin(position + kEndOfCentralDirSize, end.commentLength, m_length))
            return reject(CZipException::eBadArchive, "archive comment runs past the end of the file");

        DirectoryFields fields;
        forEachDirectoryField(end, fields.values, [](const auto& plain, auto& wide) { wide = plain; });
        fields.end = position;

        unsigned char locatorBytes[kZip64LocatorSize];
        std::uint64_t shift64 = 0;
        if (position >= kZip64LocatorSize &&
            readBytes(position - kZip64LocatorSize, locatorBytes, sizeof locatorBytes) &&
            hasSignature<Zip64Locator>(locatorBytes)) {
            // The four signature bytes may as well end a name or a comment
            // that happens to hold them. They are taken for a locator only
            // when a ZIP64 end record stands where they point, and that record
            // must then be consistent. Failing that, an end record that needs
            // no ZIP64 describes the archive on its own.
            const Zip64Locator locator = readRecord<Zip64Locator>(locatorBytes);
            std::uint64_t record64 = 0;
            if (const std::optional<Rejection> absent =
                    findZip64Record(position - kZip64LocatorSize, locator, shifted, record64)) {
                if (needsZip64(end))
                    return reject(absent->cause, absent->reason);
            } else if (const std::optional<Rejection> inconsistent =
                           applyZip64(record64, position - kZip64LocatorSize, locator, end, fields, shift64)) {
                return reject(inconsistent->cause, inconsistent->reason);
            }
        }

        const Zip64EndOfCentralDir& directory = fields.values;
        if (directory.disk != 0 || directory.centralDirDisk != 0 || directory.entriesOnDisk != directory.totalEntries)
            return reject(CZipException::eUnsupported, "multi-disk archives are not supported");

        ZipCentralDirLocation location;
        location.size = directory.centralDirSize;
        location.count = directory.totalEntries;
        const std::uint64_t offset = directory.centralDirOffset;
        if (!shifted) {
            if (!fitsWithin(offset, location.size, fields.end))
                return reject(CZipException::eBadArchive, "central directory lies outside the file");
            location.start = offset;
        } else {
            if (location.size > fields.end || fields.end - location.size <= offset)
                return reject(CZipException::eBadArchive, "central directory lies outside the file");
            location.start = fields.end - location.size;
            location.shift = location.start - offset;
            if (fields.zip64 && shift64 != location.shift)
                return reject(CZipException::eBadArchive, "end records disagree on the archive's position");
        }

        // Every record takes at least 46 bytes: a count beyond that is a lie
        // and must not size anything.
        if (location.count > location.size / kCentralHeaderSize)
            return reject(CZipException::eBadArchive, "entry count exceeds what the central directory can hold");
        if (location.size > 0) {
            unsigned char signature[4];
            if (!readBytes(location.start, signature, sizeof signature) || !hasSignature<CentralHeader>(signature))
                return reject(CZipException::eBadArchive, "no central directory where the end record points");
        }
        location.comment.resize(end.commentLength);
        readBytes(position + kEndOfCentralDirSize, reinterpret_cast<unsigned char*>(location.comment.data()),
                  end.commentLength); // inside the file: checked above
        return location;
    }

    // Where the ZIP64 end record that `locator`, at `locatorPosition`, names
    // lies, or why no such record is there.
    std::optional<Rejection> findZip64Record(std::uint64_t locatorPosition, const Zip64Locator& locator,
                                             bool shifted, std::uint64_t& recordPosition) const
    {
        if (locator.endRecordDisk != 0 || locator.totalDisks > 1)
            return Rejection{CZipException::eUnsupported, "multi-disk archives are not supported"};
        const std::uint64_t recorded = locator.endRecordOffset;
        // Unshifted, the record is where the locator says; shifted, it is the
        // fixed-size record right in front of the locator.
        std::uint64_t position = recorded;
        if (shifted) {
            if (locatorPosition < kZip64EndOfCentralDirSize ||
                locatorPosition - kZip64EndOfCentralDirSize < recorded)
                return Rejection{CZipException::eBadArchive, "ZIP64 end record lies outside the file"};
            position = locatorPosition - kZip64EndOfCentralDirSize;
        }
        unsigned char signature[sizeof Zip64EndOfCentralDir::kSignature];
        if (!fitsWithin(position, kZip64EndOfCentralDirSize, locatorPosition) ||
            !readBytes(position, signature, sizeof signature) || !hasSignature<Zip64EndOfCentralDir>(signature))
            return Rejection{CZipException::eBadArchive, "no ZIP64 end record where the locator points"};
        recordPosition = position;
        return std::nullopt;
    }

    // Reads the ZIP64 end record at `position`, which `locator` at
    // `locatorPosition` names, and puts its values in `fields`; the 16- and
    // 32-bit fields of the plain end record `plain` must be their "see
    // ZIP64" maximum or agree with it. Gives why the record is inconsistent,
    // or nothing.
    std::optional<Rejection> applyZip64(std::uint64_t position, std::uint64_t locatorPosition,
                                        const Zip64Locator& locator, const EndOfCentralDir& plain,
                                        DirectoryFields& fields, std::uint64_t& shift) const
    {
        unsigned char record[kZip64EndOfCentralDirSize];
        readBytes(position, record, sizeof record); // inside the file: findZip64Record checked
        const Zip64EndOfCentralDir end64 = readRecord<Zip64EndOfCentralDir>(record);
        const std::uint64_t remainder = end64.remainingSize;
        if (remainder < kZip64EndFixedRemainder ||
            !fitsWithin(position + kZip64EndOfCentralDirSize - kZip64EndFixedRemainder, remainder, locatorPosition))
            return Rejection{CZipException::eBadArchive, "ZIP64 end record has an impossible size"};

        bool agree = true;
        forEachDirectoryField(plain, end64, [&](const auto& narrow, const auto& wide) {
            agree = agree && (narrow == fieldMax(narrow) || narrow == wide);
        });
        if (!agree)
            return Rejection{CZipException::eBadArchive, "end record and ZIP64 end record disagree"};
        fields = {end64, position, true};
        shift = position - locator.endRecordOffset;
        return std::nullopt;
    }

    // True when a field of the plain end record holds its "see ZIP64"
    // maximum, so that the record alone cannot describe the archive.
    static bool needsZip64(const EndOfCentralDir& plain)
    {
        Zip64EndOfCentralDir unused;
        bool needs = false;
        forEachDirectoryField(plain, unused, [&](const auto& narrow, const auto&) {
            needs = needs || narrow == fieldMax(narrow);
        });
        return needs;
    }

    const CZipAbstractFile& m_file;
    const std::uint64_t m_length;
    // The last bytes of the file from m_tailStart on, in m_tailBuffer unless
    // the file is held in memory.
    std::uint64_t m_tailStart = 0;
    const unsigned char* m_tail = nullptr;
    std::vector<unsigned char> m_tailBuffer;
    CZipException::ECause m_failureCause = CZipException::eBadArchive;
    std::string m_failure;
};

} // namespace

ZipCentralDirLocation locateCentralDirectory(const CZipAbstractFile& file)
{
    return Locator(file).locate();
}

} // namespace ZipEngine
