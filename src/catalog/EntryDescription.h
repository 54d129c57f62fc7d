// An entry's description for hosts, from the engine's header of it.
#pragma once

#include <Velk/Serialization/ZipCatalog.h>

class CZipException;
namespace ZipEngine {
struct EntryRecord;
}

namespace Velk::Serialization {

// The entry `header` describes, with `fault` (or null) as its fault.
ZipCatalogEntry describeEntry(const ZipEngine::EntryRecord& header, const CZipException* fault);

} // namespace Velk::Serialization
