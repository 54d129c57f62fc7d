// An entry's description for hosts, from the engine's header of it.
#pragma once

#include <Velk/Serialization/ZipCatalog.h>

class CZipException;
class CZipFileHeader;

namespace Velk::Serialization {

// The entry `header` describes, with `fault` (or null) as its fault.
ZipCatalogEntry describeEntry(const CZipFileHeader& header, const CZipException* fault);

} // namespace Velk::Serialization
