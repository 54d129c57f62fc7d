/*
 * Packs a parsed entry header into a compact object and unpacks it again. The constructor copies
 * the fixed fields and joins the three variable texts into one block without separators, so only
 * the stored lengths tell where each begins. header() cuts the block at those lengths, which is
 * why both must keep the same order: comment, local extra, central extra.
 */
#include "ZipKeptEntry.h"

#include "ZipFormat.h"

#include <cstring>
#include <utility>

namespace {

// Each text's length as its 16-bit record field holds it.
std::uint16_t textLength(const std::string& text)
{
    return static_cast<std::uint16_t>(text.size());
}

} // namespace

CZipKeptEntry::CZipKeptEntry(const CZipFileHeader& header, std::shared_ptr<const unsigned char> compressed)
    : m_compressedSize(header.m_compressedSize), m_uncompressedSize(header.m_uncompressedSize),
      m_time(header.m_modificationTime.value_or(0)), m_compressed(std::move(compressed)), m_crc32(header.m_crc32),
      m_externalAttributes(header.m_externalAttributes), m_systemAttributes(header.m_systemAttributes),
      m_versionMadeBy(header.m_versionMadeBy), m_flags(header.m_flags), m_method(header.m_method),
      m_dosTime(header.m_dosTime), m_dosDate(header.m_dosDate), m_internalAttributes(header.m_internalAttributes),
      m_commentLength(textLength(header.m_comment)), m_localExtraLength(textLength(header.m_localExtra)),
      m_centralExtraLength(textLength(header.m_centralExtra)), m_hasTime(header.m_modificationTime.has_value())
{
    const std::size_t total = std::size_t{m_commentLength} + m_localExtraLength + m_centralExtraLength;
    if (total == 0)
        return;
    // A 5-byte comment, a 9-byte local and a 4-byte central extra field take 18 bytes, with the
    // parts starting at 0, 5 and 14.
    m_texts.reset(new char[total]);
    char* out = m_texts.get();
    for (const std::string* text : {&header.m_comment, &header.m_localExtra, &header.m_centralExtra}) {
        std::memcpy(out, text->data(), text->size());
        out += text->size();
    }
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
    // m_time is 0 both when no time was recorded and for a recorded time of 0, so m_hasTime
    // decides.
    if (m_hasTime)
        header.m_modificationTime = m_time;
    if (m_texts) {
        const char* texts = m_texts.get();
        header.m_comment.assign(texts, m_commentLength);
        header.m_localExtra.assign(texts + m_commentLength, m_localExtraLength);
        header.m_centralExtra.assign(texts + m_commentLength + m_localExtraLength, m_centralExtraLength);
    }
    return header;
}

// Falls back on the DOS fields, which are taken as local time, when the entry had no extended time
// stamp.
std::int64_t CZipKeptEntry::modificationTime() const
{
    return m_hasTime ? m_time : ZipEngine::Format::fromDosTime(m_dosDate, m_dosTime);
}
