/*
 * Turns an engine record into the catalog entry a host sees, taking its time from the record's own
 * time stamp or else from a cached DOS conversion.
 */
#include "src/catalog/EntryDescription.h"

#include "engine/core/ZipEntryRecord.h"

#include <ZipEngine/ZipException.h>

#include <utility>

namespace Velk::Serialization {

std::int64_t EntryDescriber::modificationTime(const ZipEngine::EntryRecord& header)
{
    if (header.timeStamp)
        return *header.timeStamp;
    // m_converted is needed because a first entry with date 0 and time 0 would match the initial
    // members and get 0 unconverted.
    if (!m_converted || header.dosDate != m_dosDate || header.dosTime != m_dosTime) {
        m_localTime = header.modificationTime(m_env);
        m_dosDate = header.dosDate;
        m_dosTime = header.dosTime;
        m_converted = true;
    }
    return m_localTime;
}

ZipCatalogEntry EntryDescriber::describe(ZipEngine::EntryRecord&& header, const CZipException* fault)
{
    ZipCatalogEntry entry;
    entry.isDirectory = header.isDirectory();
    entry.size = header.uncompressedSize;
    entry.compressedSize = header.compressedSize;
    entry.method = header.method;
    entry.crc32 = header.crc32;
    entry.modificationTime = modificationTime(header);
    entry.mode = header.systemAttributes;
    // Last use of the header, since this call moves the name out.
    entry.name = std::move(header).packageName();
    if (fault != nullptr)
        entry.fault = fault->what();
    return entry;
}

} // namespace Velk::Serialization
