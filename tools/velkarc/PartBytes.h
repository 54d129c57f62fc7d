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

// Writes the content of `source` into the empty part `target`; false when
// the target refused bytes.
bool copyPartBytes(ZipPart& source, ZipPart& target);

} // namespace velkarc
