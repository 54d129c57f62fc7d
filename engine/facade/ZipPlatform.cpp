#include "ZipPlatform.h"

#include "ZipFormat.h"

std::uint32_t ZipPlatform::GetDefaultDirAttributes()
{
    return ZipEngine::Format::kDefaultDirectoryMode;
}
