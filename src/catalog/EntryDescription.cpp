#include "src/catalog/EntryDescription.h"

#include "engine/core/ZipEntryRecord.h"

#include <ZipEngine/ZipException.h>

namespace Velk::Serialization {

ZipCatalogEntry describeEntry(Velk::OS::Env& env, const ZipEngine::EntryRecord& header, const CZipException* fault)
{
    ZipCatalogEntry entry;
    entry.name = header.packageName();
    entry.isDirectory = header.isDirectory();
    entry.size = header.uncompressedSize;
    entry.compressedSize = header.compressedSize;
    entry.method = header.method;
    entry.crc32 = header.crc32;
    entry.modificationTime = header.modificationTime(env);
    entry.mode = header.systemAttributes;
    if (fault != nullptr)
        entry.fault = fault->what();
    return entry;
}

} // namespace Velk::Serialization
