/*
 * Reads and changes an entry through m_record, whether the record is owned or viewed. The
 * constructors that own one fill m_owned first and point m_record at it, which relies on the order
 * the members are declared in.
 */
#include "engine/facade/ZipFileHeader.h"

#include <utility>

CZipFileHeader::CZipFileHeader()
    : m_owned(std::make_unique<ZipEngine::EntryRecord>()), m_record(m_owned.get())
{
}

CZipFileHeader::CZipFileHeader(ZipEngine::EntryRecord& record) : m_record(&record) {}

CZipFileHeader::CZipFileHeader(ZipEngine::EntryRecord&& record)
    : m_owned(std::make_unique<ZipEngine::EntryRecord>(std::move(record))), m_record(m_owned.get())
{
}

// Copies through m_record, not m_owned, since m_owned is null when the other header is a view.
CZipFileHeader::CZipFileHeader(const CZipFileHeader& other)
    : m_owned(std::make_unique<ZipEngine::EntryRecord>(*other.m_record)), m_record(m_owned.get())
{
}

CZipFileHeader& CZipFileHeader::operator=(const CZipFileHeader& other)
{
    // Writes into the existing record, so m_record keeps its target and assigning to a view
    // changes the record it views.
    if (this != &other)
        *m_record = *other.m_record;
    return *this;
}

CZipFileHeader::~CZipFileHeader() = default;

CZipString CZipFileHeader::GetFileName(bool) const
{
    return CZipString(m_record->packageName());
}

bool CZipFileHeader::SetFileName(const wchar_t* name, bool)
{
    // A null name leaves the current one untouched.
    if (name == nullptr)
        return false;
    m_record->setName(name);
    return true;
}

bool CZipFileHeader::IsDirectory() const
{
    return m_record->isDirectory();
}

void CZipFileHeader::SetSystemAttr(std::uint32_t attributes)
{
    m_record->setSystemAttributes(attributes);
}

void CZipFileHeader::SetModificationTime(std::int64_t posixSeconds)
{
    m_record->timeStamp = posixSeconds;
}

std::uint64_t CZipFileHeader::GetUncompressedSize() const
{
    return m_record->uncompressedSize;
}
