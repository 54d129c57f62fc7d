// An entry's description for hosts, from the engine's header of it.
#pragma once

#include <Velk/Serialization/ZipCatalog.h>

#include <cstdint>

class CZipException;
namespace ZipEngine {
struct EntryRecord;
}

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

// Describes the entries of one archive, one after another. A DOS time is
// taken as local time in the environment; the entries of an archive mostly
// share a few DOS times (those written together), so the last conversion is
// kept for the next entry of the same time.
class EntryDescriber
{
public:
    explicit EntryDescriber(Velk::OS::Env& env) : m_env(env) {}

    // The entry `header` describes, with `fault` (or null) as its fault;
    // the name is moved out of `header`.
    ZipCatalogEntry describe(ZipEngine::EntryRecord&& header, const CZipException* fault);

private:
    std::int64_t modificationTime(const ZipEngine::EntryRecord& header);

    Velk::OS::Env& m_env;
    bool m_converted = false;
    std::uint16_t m_dosDate = 0;
    std::uint16_t m_dosTime = 0;
    std::int64_t m_localTime = 0;
};

} // namespace Velk::Serialization
