#include "ZipFileHeader.h"

#include "VelkOS.h"
#include "ZipFormat.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kUnixFileTypeMask = 0170000;
constexpr std::uint32_t kUnixDirectoryType = 0040000;

bool isUnixDirectoryMode(std::uint32_t mode)
{
    return (mode & kUnixFileTypeMask) == kUnixDirectoryType;
}

} // namespace

CZipFileHeader::CZipFileHeader() = default;

CZipString CZipFileHeader::GetFileName(bool /*clearBuffer*/) const
{
    // A directory entry's name always ends with the delimiter, also when the
    // archive marks the directory only by its attributes.
    if (IsDirectory() && (m_fileName.empty() || m_fileName.back() != L'\\'))
        return CZipString(m_fileName + L'\\');
    return CZipString(m_fileName);
}

bool CZipFileHeader::SetFileName(const wchar_t* name, bool /*inCentralOnly*/)
{
    if (name == nullptr)
        return false;
    std::wstring packageName(name);
    std::replace(packageName.begin(), packageName.end(), L'/', L'\\');
    std::wstring archiveName(packageName);
    std::replace(archiveName.begin(), archiveName.end(), L'\\', L'/');
    m_rawName = Velk::OS::toUtf8(archiveName);
    m_fileName = std::move(packageName);
    return true;
}

bool CZipFileHeader::IsDirectory() const
{
    if (!m_fileName.empty() && (m_fileName.back() == L'\\' || m_fileName.back() == L'/'))
        return true;
    if (m_uExternalAttr & ZipFormat::kDosDirectoryAttribute)
        return true;
    return (m_uVersionMadeBy >> 8) == ZipFormat::kHostUnix && isUnixDirectoryMode(m_uExternalAttr >> 16);
}

void CZipFileHeader::SetSystemAttr(std::uint32_t attributes)
{
    m_uSystemAttr = attributes;
    m_uExternalAttr = (attributes << 16) | (isUnixDirectoryMode(attributes) ? ZipFormat::kDosDirectoryAttribute : 0);
}

std::int64_t CZipFileHeader::GetModificationTime() const
{
    return m_tModTime ? *m_tModTime : ZipFormat::fromDosTime(m_uModDate, m_uModTime);
}
