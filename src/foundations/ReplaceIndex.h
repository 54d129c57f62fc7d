// The replace index a folder or part carries: the position of the entry it
// was loaded from, so that saving can copy that entry's bytes unchanged.
// The index is 16 bits wide; its largest value stands for no entry, which
// is what new nodes, copies and entries from 65,535 on have.
#pragma once

#include <cstdint>

namespace Velk::Serialization {

inline constexpr std::uint16_t kNoReplaceIndex = 0xFFFF;

} // namespace Velk::Serialization
