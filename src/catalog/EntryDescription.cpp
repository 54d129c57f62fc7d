#include "EntryDescription.h"

#include "ZipFileHeader.h"

#include <ZipEngine/ZipException.h>

namespace Velk::Serialization {

ZipCatalogEntry describeEntry(Velk::OS::Env& env, const CZipFileHeader& header, const CZipException* fault)
{
    ZipCatalogEntry entry;
    entry.name = header.GetFileName().str();
    entry.isDirectory = header.IsDirectory();
    entry.size = header.m_uncompressedSize;
    entry.compressedSize = header.m_compressedSize;
    entry.method = header.m_method;
    entry.crc32 = header.m_crc32;
    entry.modificationTime = header.GetModificationTime(env);
    entry.mode = header.GetSystemAttr();
    if (fault != nullptr)
        entry.fault = fault->what();
    return entry;
}

} // namespace Velk::Serialization
