/*
 * Packs an entry's comment and two extra fields into one block and rebuilds the record from it,
 * with three 16-bit lengths as the only marks between the texts.
 */
#include "engine/core/ZipKeptEntry.h"

#include <cstring>
#include <utility>

namespace {

// Each text's length as its 16-bit record field holds it.
std::uint16_t textLength(const std::string& text)
{
    // Needs a text of at most 65,535 bytes: the block is sized from these lengths, but the copy
    // takes the whole text.
    return static_cast<std::uint16_t>(text.size());
}

} // namespace

CZipKeptEntry::CZipKeptEntry(const ZipEngine::EntryRecord& entry, std::shared_ptr<const unsigned char> compressed)
    : m_fields(entry), m_compressed(std::move(compressed)), m_commentLength(textLength(entry.comment)),
      m_localExtraLength(textLength(entry.localExtra)), m_centralExtraLength(textLength(entry.centralExtra))
{
    const std::size_t total = textBytes();
    if (total == 0)
        return;
    m_texts.reset(new char[total]);
    char* out = m_texts.get();
    for (const std::string* text : {&entry.comment, &entry.localExtra, &entry.centralExtra}) {
        std::memcpy(out, text->data(), text->size());
        out += text->size();
    }
}

ZipEngine::EntryRecord CZipKeptEntry::record() const
{
    ZipEngine::EntryRecord entry;
    static_cast<ZipEngine::KeptFields&>(entry) = m_fields;
    if (m_texts) {
        const char* texts = m_texts.get();
        entry.comment.assign(texts, m_commentLength);
        // The offsets follow the constructor's copy order: with lengths 3, 4 and 5 the texts start
        // at 0, 3 and 7.
        entry.localExtra.assign(texts + m_commentLength, m_localExtraLength);
        entry.centralExtra.assign(texts + m_commentLength + m_localExtraLength, m_centralExtraLength);
    }
    return entry;
}
