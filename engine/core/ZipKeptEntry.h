// What an entry read from an archive was, kept so that a writer can write it
// again as it was: its fields and, for a deflated entry, its compressed
// bytes. One is kept for every entry a package loads, so it holds only what
// a writer uses, with the variable fields in one block allocated only when
// the entry has any.
#pragma once

#include "engine/core/ZipEntryRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CZipKeptEntry
{
public:
    // `entry` as read; `compressed` holds a deflated entry's compressed
    // bytes, exactly entry.compressedSize of them, and is null for a
    // stored entry (whose data is its content) and a directory.
    CZipKeptEntry(const ZipEngine::EntryRecord& entry, std::shared_ptr<const unsigned char> compressed);

    // The entry's record without a name (a writer writes the entry under
    // the name it is given): the kept fields, the comment and the
    // descriptive extra fields.
    ZipEngine::EntryRecord record() const;

    const ZipEngine::KeptFields& fields() const { return m_fields; }
    std::uint16_t method() const { return m_fields.method; }
    std::uint16_t flags() const { return m_fields.flags; }
    std::uint32_t crc32() const { return m_fields.crc32; }
    std::uint64_t compressedSize() const { return m_fields.compressedSize; }
    std::uint64_t uncompressedSize() const { return m_fields.uncompressedSize; }
    std::int64_t modificationTime(Velk::OS::Env& env) const { return m_fields.modificationTime(env); }
    std::uint32_t systemAttributes() const { return m_fields.systemAttributes; }
    const unsigned char* compressed() const { return m_compressed.get(); }
    // The bytes of the comment and of the local and central extra fields.
    std::size_t textBytes() const
    {
        return std::size_t{m_commentLength} + m_localExtraLength + m_centralExtraLength;
    }

private:
    ZipEngine::KeptFields m_fields;
    // The block the compressed bytes lie in, shared with the other entries
    // read in the same call; it lives as long as any of them.
    std::shared_ptr<const unsigned char> m_compressed;
    // The comment, the local and the central extra fields, one after another,
    // in one block of their exact size; null when all three are empty, as
    // they are for most entries.
    std::unique_ptr<char[]> m_texts;
    // Each text is at most 65,535 bytes: its length field in the record has
    // 16 bits.
    std::uint16_t m_commentLength;
    std::uint16_t m_localExtraLength;
    std::uint16_t m_centralExtraLength;
};
