#include "ZipKeptEntry.h"

#include <utility>

CZipKeptEntry::CZipKeptEntry(const ZipEngine::EntryRecord& entry, std::shared_ptr<const unsigned char> compressed)
    : m_fields(entry), m_compressed(std::move(compressed)),
      m_texts(entry.comment + entry.localExtra + entry.centralExtra),
      // Each is at most 65,535 bytes: its length field in the record has 16 bits.
      m_commentLength(static_cast<std::uint16_t>(entry.comment.size())),
      m_localExtraLength(static_cast<std::uint16_t>(entry.localExtra.size()))
{
}

ZipEngine::EntryRecord CZipKeptEntry::record() const
{
    ZipEngine::EntryRecord entry;
    static_cast<ZipEngine::KeptFields&>(entry) = m_fields;
    entry.comment.assign(m_texts, 0, m_commentLength);
    entry.localExtra.assign(m_texts, m_commentLength, m_localExtraLength);
    entry.centralExtra.assign(m_texts, m_commentLength + m_localExtraLength);
    return entry;
}
