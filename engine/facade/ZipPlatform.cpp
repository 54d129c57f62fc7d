/*
 * Passes on the core's format constant, so both layers share one default.
 */
#include "engine/facade/ZipPlatform.h"

#include "engine/core/ZipFormat.h"

std::uint32_t ZipPlatform::GetDefaultDirAttributes()
{
    return ZipEngine::Format::kDefaultDirectoryMode;
}
