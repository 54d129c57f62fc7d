// The extra-field block of a local or central header: a sequence of
// (id, size, data) fields.
#pragma once

#include "engine/core/ZipRecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZipEngine::ExtraFields {

inline constexpr std::size_t kFieldHeaderSize = 4;

// The extended timestamp field: a flags byte, then, when flag bit 0 is set,
// the modification time as signed 32-bit POSIX seconds (UTC).
inline constexpr std::uint8_t kTimestampHasModificationTime = 0x01;
inline constexpr std::uint16_t kTimestampSize = 5;

// Other fields that carry an entry's times. The NTFS field: 4 reserved
// bytes, then attributes (tag, size, data); tag 1 holds the modification,
// access and creation times as 64-bit counts of 100 ns since 1601 (UTC).
// The Info-ZIP and the PKWARE UNIX fields start with the access and the
// modification time as 32-bit POSIX seconds.
inline constexpr std::uint16_t kNtfsId = 0x000a;
inline constexpr std::uint16_t kInfoZipUnixId = 0x5855;
inline constexpr std::uint16_t kPkwareUnixId = 0x000d;

// Calls `visit(id, data)` for each field in order. Fewer than four bytes
// left at the end (alignment padding that some writers add) are ignored.
// Gives false when a field's stated size runs past the block.
template <class Visit>
bool forEach(std::string_view block, Visit&& visit)
{
    while (block.size() >= kFieldHeaderSize) {
        const auto* p = reinterpret_cast<const unsigned char*>(block.data());
        const std::uint16_t id = Format::load16(p);
        const std::size_t size = Format::load16(p + 2);
        if (size > block.size() - kFieldHeaderSize)
            return false;
        visit(id, block.substr(kFieldHeaderSize, size));
        block.remove_prefix(kFieldHeaderSize + size);
    }
    return true;
}

// Appends the header of a field whose `size` bytes of data follow.
inline void appendFieldHeader(std::vector<unsigned char>& out, std::uint16_t id, std::uint16_t size)
{
    Format::appendLittleEndian(out, id);
    Format::appendLittleEndian(out, size);
}

// The fields of `block` whose id `keep(id)` accepts, in their order, as a
// block again. What a malformed block holds past its last whole field, and
// trailing padding, are left out.
template <class Keep>
std::string filtered(std::string_view block, Keep&& keep)
{
    std::string kept;
    forEach(block, [&](std::uint16_t id, std::string_view data) {
        if (keep(id))
            kept.append(data.data() - kFieldHeaderSize, kFieldHeaderSize + data.size());
    });
    return kept;
}

// The fields that describe the entry: all but those that a writer derives
// itself (the ZIP64 and the Unicode Path fields).
inline std::string descriptiveFields(std::string_view block)
{
    return filtered(block, [](std::uint16_t id) { return id != Format::kExtraZip64 && id != Format::kExtraUnicodePath; });
}

// The block of an entry whose content was modified at `time` (POSIX
// seconds): first an extended timestamp with that time (none when signed 32
// bits cannot hold it), then the fields of `block` with every time they
// carry made `time`, except the NTFS field's creation time. A time field
// that is malformed or cannot hold `time`, and `block`'s own extended
// timestamp, are left out.
std::string withModificationTime(std::string_view block, std::int64_t time);

// The fields of `block` in order, each left out that would take the block
// past `room` bytes.
std::string fitted(std::string_view block, std::size_t room);

} // namespace ZipEngine::ExtraFields
