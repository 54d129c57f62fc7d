#include "ZipPlatform.h"

std::uint32_t ZipPlatform::GetDefaultDirAttributes()
{
    return 040755;
}

std::uint32_t ZipEngine::defaultFileAttributes()
{
    return 0100644;
}
