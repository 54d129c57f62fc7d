// The order listings show a folder's children in: folders first, then
// parts, each by name without regard to case, as the library compares names.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <vector>

namespace velkarc {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;

std::vector<ZipFolder*> sortedFolders(const ZipFolder& folder);
std::vector<ZipPart*> sortedParts(const ZipFolder& folder);

} // namespace velkarc
