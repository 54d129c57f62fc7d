// Walking the extra-field block of a local or central header: a sequence of
// (id, size, data) fields.
#pragma once

#include "ZipFormat.h"

#include <cstdint>
#include <string_view>

namespace ZipExtraFields {

inline constexpr std::size_t kFieldHeaderSize = 4;

// Calls `visit(id, data)` for each field in order. Fewer than four bytes
// left at the end (alignment padding that some writers add) are ignored.
// Gives false when a field's stated size runs past the block.
template <class Visit>
bool forEach(std::string_view block, Visit&& visit)
{
    while (block.size() >= kFieldHeaderSize) {
        const auto* p = reinterpret_cast<const unsigned char*>(block.data());
        const std::uint16_t id = ZipFormat::load16(p);
        const std::size_t size = ZipFormat::load16(p + 2);
        if (size > block.size() - kFieldHeaderSize)
            return false;
        visit(id, block.substr(kFieldHeaderSize, size));
        block.remove_prefix(kFieldHeaderSize + size);
    }
    return true;
}

} // namespace ZipExtraFields
