// Platform defaults for entry attributes.
#pragma once

#include <cstdint>

namespace ZipPlatform {

// UNIX mode of a directory entry: a directory, rwxr-xr-x (040755).
std::uint32_t GetDefaultDirAttributes();

} // namespace ZipPlatform
