// The fixed-size records of the ZIP format. Each record is defined once, as
// the list of its fields in file order; the reader and the writer both go
// through that list, so that they cannot disagree on an offset or a width.
#pragma once

#include "engine/core/ZipFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace ZipEngine::Format {

// The fields from "version needed" to the extra field's length, alike in the
// local and the central header.
struct EntryFields
{
    std::uint16_t versionNeeded = 0, flags = 0, method = 0, dosTime = 0, dosDate = 0;
    std::uint32_t crc32 = 0, compressedSize = 0, uncompressedSize = 0;
    std::uint16_t nameLength = 0, extraLength = 0;

    template <class Self, class Visit>
    static constexpr void fields(Self& r, Visit&& visit)
    {
        visit(r.versionNeeded, r.flags, r.method, r.dosTime, r.dosDate, r.crc32, r.compressedSize,
              r.uncompressedSize, r.nameLength, r.extraLength);
    }
};

// Followed by the name and the extra field.
struct LocalHeader
{
    static constexpr std::uint32_t kSignature = kLocalHeaderSignature;
    EntryFields entry;

    template <class Self, class Visit>
    static constexpr void fields(Self& r, Visit&& visit)
    {
        EntryFields::fields(r.entry, visit);
    }
};

// Followed by the name, the extra field and the comment.
struct CentralHeader
{
    static constexpr std::uint32_t kSignature = kCentralHeaderSignature;
    std::uint16_t versionMadeBy = 0;
    EntryFields entry;
    std::uint16_t commentLength = 0, diskStart = 0, internalAttributes = 0;
    std::uint32_t externalAttributes = 0, localHeaderOffset = 0;

    template <class Self, class Visit>
    static constexpr void fields(Self& r, Visit&& visit)
    {
        visit(r.versionMadeBy);
        EntryFields::fields(r.entry, visit);
        visit(r.commentLength, r.diskStart, r.internalAttributes, r.externalAttributes, r.localHeaderOffset);
    }
};

struct EndOfCentralDir
{
    static constexpr std::uint32_t kSignature = kEndOfCentralDirSignature;
    std::uint16_t disk = 0, centralDirDisk = 0, entriesOnDisk = 0, totalEntries = 0;
    std::uint32_t centralDirSize = 0, centralDirOffset = 0;
    std::uint16_t commentLength = 0; // the archive comment follows

    template <class Self, class Visit>
    static constexpr void fields(Self& r, Visit&& visit)
    {
        visit(r.disk, r.centralDirDisk, r.entriesOnDisk, r.totalEntries, r.centralDirSize, r.centralDirOffset,
              r.commentLength);
    }
};

struct Zip64EndOfCentralDir
{
    static constexpr std::uint32_t kSignature = kZip64EndOfCentralDirSignature;
    std::uint64_t remainingSize = 0; // bytes of the record after this field
    std::uint16_t versionMadeBy = 0, versionNeeded = 0;
    std::uint32_t disk = 0, centralDirDisk = 0;
    std::uint64_t entriesOnDisk = 0, totalEntries = 0, centralDirSize = 0, centralDirOffset = 0;

    template <class Self, class Visit>
    static constexpr void fields(Self& r, Visit&& visit)
    {
        visit(r.remainingSize, r.versionMadeBy, r.versionNeeded, r.disk, r.centralDirDisk, r.entriesOnDisk,
              r.totalEntries, r.centralDirSize, r.centralDirOffset);
    }
};

// Right before the end record: where the ZIP64 end record is.
struct Zip64Locator
{
    static constexpr std::uint32_t kSignature = kZip64LocatorSignature;
    std::uint32_t endRecordDisk = 0;
    std::uint64_t endRecordOffset = 0;
    std::uint32_t totalDisks = 0;

    template <class Self, class Visit>
    static constexpr void fields(Self& r, Visit&& visit)
    {
        visit(r.endRecordDisk, r.endRecordOffset, r.totalDisks);
    }
};

// The description of the central directory that the end record and the
// ZIP64 end record both carry, in 16- or 32-bit fields and in 32- or 64-bit
// ones: visit(plainField, zip64Field) for each pair.
template <class Plain, class Zip64, class Visit>
void forEachDirectoryField(Plain& plain, Zip64& zip64, Visit&& visit)
{
    visit(plain.disk, zip64.disk);
    visit(plain.centralDirDisk, zip64.centralDirDisk);
    visit(plain.entriesOnDisk, zip64.entriesOnDisk);
    visit(plain.totalEntries, zip64.totalEntries);
    visit(plain.centralDirSize, zip64.centralDirSize);
    visit(plain.centralDirOffset, zip64.centralDirOffset);
}

// The largest value of a field's type: in a plain end record, the mark of a
// value given in the ZIP64 end record.
template <class Field>
constexpr std::uint64_t fieldMax(const Field&)
{
    return std::numeric_limits<Field>::max();
}

// Bytes of a record in the file, its signature included.
template <class Record>
constexpr std::size_t recordSize()
{
    Record record{};
    std::size_t size = sizeof Record::kSignature;
    Record::fields(record, [&](const auto&... field) { size += (sizeof field + ...); });
    return size;
}

inline constexpr std::size_t kLocalHeaderSize = recordSize<LocalHeader>();
inline constexpr std::size_t kCentralHeaderSize = recordSize<CentralHeader>();
inline constexpr std::size_t kEndOfCentralDirSize = recordSize<EndOfCentralDir>();
inline constexpr std::size_t kZip64EndOfCentralDirSize = recordSize<Zip64EndOfCentralDir>();
inline constexpr std::size_t kZip64LocatorSize = recordSize<Zip64Locator>();
static_assert(kLocalHeaderSize == 30 && kCentralHeaderSize == 46 && kEndOfCentralDirSize == 22 &&
              kZip64EndOfCentralDirSize == 56 && kZip64LocatorSize == 20);
// The end record and the longest comment it can carry.
inline constexpr std::size_t kEndSearchWindow = kEndOfCentralDirSize + kMax16;

// True when the four bytes at `p` are the record's signature.
template <class Record>
bool hasSignature(const unsigned char* p)
{
    return load32(p) == Record::kSignature;
}

// The record at `p`, whose recordSize<Record>() bytes the caller has checked
// lie in memory.
template <class Record>
Record readRecord(const unsigned char* p)
{
    Record record;
    p += sizeof Record::kSignature;
    Record::fields(record, [&](auto&... field) {
        ((field = loadLittleEndian<std::remove_reference_t<decltype(field)>>(p), p += sizeof field), ...);
    });
    return record;
}

// Appends the record with its signature.
template <class Record>
void appendRecord(std::vector<unsigned char>& out, const Record& record)
{
    appendLittleEndian(out, Record::kSignature);
    Record::fields(record, [&](const auto&... field) { (appendLittleEndian(out, field), ...); });
}

// The values a ZIP64 extra field can carry for an entry, in their order. Each
// is there only when its field in the header holds kMax32; in a central
// header the disk number start, in 4 bytes, may follow them.
template <class Header>
auto zip64Values(Header& header)
{
    return std::array{&header.uncompressedSize, &header.compressedSize, &header.localHeaderOffset};
}

// The central header's fields that an EntryRecord keeps as they are
// recorded: visit(entryField, recordField) for each pair.
template <class Header, class Record, class Visit>
void forEachPlainCentralField(Header& header, Record& record, Visit&& visit)
{
    visit(header.versionMadeBy, record.versionMadeBy);
    visit(header.versionNeeded, record.entry.versionNeeded);
    visit(header.flags, record.entry.flags);
    visit(header.method, record.entry.method);
    visit(header.dosTime, record.entry.dosTime);
    visit(header.dosDate, record.entry.dosDate);
    visit(header.crc32, record.entry.crc32);
    visit(header.internalAttributes, record.internalAttributes);
    visit(header.externalAttributes, record.externalAttributes);
}

} // namespace ZipEngine::Format
