// An entry's description for hosts, from the engine's header of it.
#pragma once

#include <Velk/Serialization/ZipCatalog.h>

class CZipException;
namespace ZipEngine {
struct EntryRecord;
}

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

// The entry `header` describes, with `fault` (or null) as its fault; a DOS
// time is taken as local time in `env`.
ZipCatalogEntry describeEntry(Velk::OS::Env& env, const ZipEngine::EntryRecord& header, const CZipException* fault);

} // namespace Velk::Serialization
