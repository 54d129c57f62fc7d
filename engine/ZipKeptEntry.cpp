#include "ZipKeptEntry.h"

#include "ZipFormat.h"

#include <utility>

CZipKeptEntry::CZipKeptEntry(const CZipFileHeader& header, std::shared_ptr<const unsigned char> compressed)
    : m_compressedSize(header.m_compressedSize), m_uncompressedSize(header.m_uncompressedSize),
      m_modificationTime(header.m_modificationTime), m_compressed(std::move(compressed)),
      m_texts(header.m_comment + header.m_localExtra + header.m_centralExtra), m_crc32(header.m_crc32),
      m_externalAttributes(header.m_externalAttributes), m_systemAttributes(header.m_systemAttributes),
      m_versionMadeBy(header.m_versionMadeBy), m_flags(header.m_flags), m_method(header.m_method),
      m_dosTime(header.m_dosTime), m_dosDate(header.m_dosDate), m_internalAttributes(header.m_internalAttributes),
      // Each is at most 65,535 bytes: its length field in the record has 16 bits.
      m_commentLength(static_cast<std::uint16_t>(header.m_comment.size())),
      m_localExtraLength(static_cast<std::uint16_t>(header.m_localExtra.size()))
{
}

CZipFileHeader CZipKeptEntry::header() const
{
    CZipFileHeader header;
    header.m_versionMadeBy = m_versionMadeBy;
    header.m_flags = m_flags;
    header.m_method = m_method;
    header.m_dosTime = m_dosTime;
    header.m_dosDate = m_dosDate;
    header.m_crc32 = m_crc32;
    header.m_compressedSize = m_compressedSize;
    header.m_uncompressedSize = m_uncompressedSize;
    header.m_internalAttributes = m_internalAttributes;
    header.m_externalAttributes = m_externalAttributes;
    header.m_systemAttributes = m_systemAttributes;
    header.m_modificationTime = m_modificationTime;
    header.m_comment.assign(m_texts, 0, m_commentLength);
    header.m_localExtra.assign(m_texts, m_commentLength, m_localExtraLength);
    header.m_centralExtra.assign(m_texts, m_commentLength + m_localExtraLength);
    return header;
}

std::int64_t CZipKeptEntry::modificationTime(Velk::OS::Env& env) const
{
    return m_modificationTime ? *m_modificationTime : ZipEngine::Format::fromDosTime(env, m_dosDate, m_dosTime);
}
