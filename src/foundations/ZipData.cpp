#include <Velk/Serialization/ZipData.h>

#include "VelkOS.h"

#include <cwchar>

namespace Velk::Serialization {

ZipData::ZipData() : m_parent(nullptr), m_name(nullptr) {}

ZipData::ZipData(ZipData* parent, const wchar_t* name) : m_parent(parent), m_name(nullptr)
{
    setName(name, false);
}

ZipData::~ZipData()
{
    delete[] m_name;
}

bool ZipData::copyTo(ZipData* /*target*/) const
{
    return false;
}

void ZipData::setName(const wchar_t* name, bool strip)
{
    if (name == nullptr)
        return;
    std::size_t n = std::wcslen(name);
    // Stripping the last character of an empty text leaves it empty.
    if (strip && n > 0)
        --n;
    // The new copy is made before the old one goes, so a node's own name
    // (or a tail of it) may be given here.
    auto* copy = new wchar_t[n + 1];
    Velk::OS::wcsncpy_s(copy, n + 1, name, n);
    copy[n] = L'\0';
    delete[] m_name;
    m_name = copy;
}

void ZipData::terminateNameAt(std::uint64_t index)
{
    if (m_name != nullptr && index <= std::wcslen(m_name))
        m_name[index] = L'\0';
}

wchar_t* ZipData::getPathInPackage(wchar_t* buffer, std::uint64_t capacity, std::uint64_t& length,
                                   bool trailingDelimiter) const
{
    if (buffer == nullptr || capacity == 0 || capacity <= length)
        return nullptr;
    if (length == 0 && m_parent != nullptr) {
        if (m_parent->getPathInPackage(buffer, capacity, length, true) == nullptr)
            return nullptr;
    }
    const std::uint64_t n = m_name ? std::wcslen(m_name) : 0;
    if (n == 0)
        return buffer;
    if (capacity <= length + n + (trailingDelimiter ? 1 : 0))
        return nullptr;
    Velk::OS::wcscat_s(buffer, capacity, m_name);
    length += n;
    if (trailingDelimiter) {
        buffer[length] = getDelimiterChar();
        ++length;
        buffer[length] = L'\0';
    }
    return buffer;
}

bool ZipData::operator<(const ZipData& other) const
{
    return Velk::OS::wcsicmp(m_name ? m_name : L"", other.m_name ? other.m_name : L"") < 0;
}

} // namespace Velk::Serialization
