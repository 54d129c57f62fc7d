#include "ZipFileHeader.h"

#include "VelkOS.h"
#include "ZipFormat.h"

#include <algorithm>
#include <utility>

namespace {

bool isUnixDirectoryMode(std::uint32_t mode)
{
    return (mode & ZipEngine::Format::kUnixFileTypeMask) == ZipEngine::Format::kUnixDirectoryType;
}

} // namespace

CZipFileHeader::CZipFileHeader() = default;

CZipString CZipFileHeader::GetFileName(bool) const
{
    // A directory entry's name always ends with the delimiter, also when the
    // archive marks the directory only by its attributes.
    if (IsDirectory() && (m_fileName.empty() || m_fileName.back() != L'\\'))
        return CZipString(m_fileName + L'\\');
    return CZipString(m_fileName);
}

bool CZipFileHeader::SetFileName(const wchar_t* name, bool)
{
    if (name == nullptr)
        return false;
    std::wstring packageName(name);
    std::replace(packageName.begin(), packageName.end(), L'/', L'\\');
    // `\` is ASCII, and no byte of a longer UTF-8 sequence is: the archive's
    // `/` can be put in after the encoding.
    std::string rawName = Velk::OS::toUtf8(packageName);
    std::replace(rawName.begin(), rawName.end(), '\\', '/');
    m_rawName = std::move(rawName);
    m_fileName = std::move(packageName);
    return true;
}

bool CZipFileHeader::IsDirectory() const
{
    if (!m_fileName.empty() && (m_fileName.back() == L'\\' || m_fileName.back() == L'/'))
        return true;
    if (HoldsData())
        return false;
    if (m_externalAttributes & ZipEngine::Format::kDosDirectoryAttribute)
        return true;
    return (m_versionMadeBy >> 8) == ZipEngine::Format::kHostUnix && isUnixDirectoryMode(m_externalAttributes >> 16);
}

void CZipFileHeader::SetSystemAttr(std::uint32_t attributes)
{
    m_systemAttributes = attributes;
    m_externalAttributes =
        (attributes << 16) | (isUnixDirectoryMode(attributes) ? ZipEngine::Format::kDosDirectoryAttribute : 0);
}

std::int64_t CZipFileHeader::GetModificationTime(Velk::OS::Env& env) const
{
    return m_modificationTime ? *m_modificationTime : ZipEngine::Format::fromDosTime(env, m_dosDate, m_dosTime);
}
