// What an entry read from an archive was, kept so that a writer can write it
// again as it was: its fields and, for a deflated entry, its compressed
// bytes. One is kept for every entry a package loads, so it holds only what
// a writer uses, with the variable fields in one block allocated only when
// the entry has any.
#pragma once

#include "ZipFileHeader.h"

#include <cstdint>
#include <memory>
#include <string>

class CZipKeptEntry
{
public:
    // `header` as read; `compressed` holds a deflated entry's compressed
    // bytes, exactly header.m_compressedSize of them, and is null for a
    // stored entry (whose data is its content) and a directory.
    CZipKeptEntry(const CZipFileHeader& header, std::shared_ptr<const unsigned char> compressed);

    // The entry's header without a name (a writer writes the entry under
    // the name it is given): method, flags, CRC-32, sizes, DOS time and
    // date, the time of an extended time stamp, internal and external
    // attributes, the host byte in m_versionMadeBy, the comment and the
    // descriptive extra fields.
    CZipFileHeader header() const;

    std::uint16_t method() const { return m_method; }
    std::uint16_t flags() const { return m_flags; }
    std::uint32_t crc32() const { return m_crc32; }
    std::uint64_t compressedSize() const { return m_compressedSize; }
    std::uint64_t uncompressedSize() const { return m_uncompressedSize; }
    // As CZipFileHeader::GetModificationTime and GetSystemAttr.
    std::int64_t modificationTime() const;
    std::uint32_t systemAttributes() const { return m_systemAttributes; }
    const unsigned char* compressed() const { return m_compressed.get(); }

private:
    std::uint64_t m_compressedSize;
    std::uint64_t m_uncompressedSize;
    // The time of an extended time stamp; meaningful when m_hasTime is set.
    std::int64_t m_time;
    // The block the compressed bytes lie in, shared with the other entries
    // read in the same call; it lives as long as any of them.
    std::shared_ptr<const unsigned char> m_compressed;
    // The comment, the local and the central extra fields, one after another,
    // in one block of their exact size; null when all three are empty, as
    // they are for most entries.
    std::unique_ptr<char[]> m_texts;
    std::uint32_t m_crc32;
    std::uint32_t m_externalAttributes;
    std::uint32_t m_systemAttributes;
    std::uint16_t m_versionMadeBy;
    std::uint16_t m_flags;
    std::uint16_t m_method;
    std::uint16_t m_dosTime;
    std::uint16_t m_dosDate;
    std::uint16_t m_internalAttributes;
    // Each text is at most 65,535 bytes: its length field in the record has
    // 16 bits.
    std::uint16_t m_commentLength;
    std::uint16_t m_localExtraLength;
    std::uint16_t m_centralExtraLength;
    bool m_hasTime;
};
