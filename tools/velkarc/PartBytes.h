// A part's whole content, read through its stream in chunks.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace velkarc {

using Velk::Serialization::ZipPart;

// Hands the part's bytes, from the first, to `sink` in chunks; the part's
// position ends at its end.
void readPartBytes(ZipPart& part, const std::function<void(const char* bytes, std::size_t count)>& sink);

// The CRC-32 of the part's content, as a ZIP archive records it.
std::uint32_t partCrc32(ZipPart& part);

// Writes the content of `source` into the empty part `target`; false when
// the target refused bytes.
bool copyPartBytes(ZipPart& source, ZipPart& target);

} // namespace velkarc
