// Platform defaults for entry attributes.
#pragma once

#include <cstdint>

namespace ZipPlatform {

// UNIX mode of a directory entry: a directory, rwxr-xr-x (040755).
std::uint32_t GetDefaultDirAttributes();

} // namespace ZipPlatform

namespace ZipEngine {

// UNIX mode of a file entry: a regular file, rw-r--r-- (0100644).
std::uint32_t defaultFileAttributes();

} // namespace ZipEngine
