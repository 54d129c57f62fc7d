// What an entry read from an archive was, kept so that a writer can write it
// again as it was: its header, and for a deflated entry its compressed bytes.
#pragma once

#include "ZipFileHeader.h"

#include <cstdint>
#include <memory>

struct CZipKeptEntry
{
    // The entry's fields as read: method, CRC-32, sizes, DOS time and date,
    // internal and external attributes, the host byte in m_versionMadeBy,
    // the comment and the descriptive extra fields. The name is not kept:
    // a writer writes the entry under the name it is given.
    CZipFileHeader header;
    // A deflated entry's compressed bytes, exactly header.m_compressedSize
    // of them; null for a stored entry (whose data is its content) and a
    // directory. They lie in a block shared with the other entries read in
    // the same call, which lives as long as any of them.
    std::shared_ptr<const unsigned char> compressed;
};
