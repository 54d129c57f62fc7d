/*
 * Supplies fixed octal UNIX modes, file type included: directory 0755, regular file 0644.
 */
#include "ZipPlatform.h"

namespace ZipPlatform {

std::uint32_t GetDefaultDirAttributes()
{
    return 040755;
}

std::uint32_t GetDefaultAttributes()
{
    return 0100644;
}

} // namespace ZipPlatform
