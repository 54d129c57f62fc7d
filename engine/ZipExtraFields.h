// The extra-field block of a local or central header: a sequence of
// (id, size, data) fields.
#pragma once

#include "ZipRecords.h"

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

} // namespace ZipEngine::ExtraFields
