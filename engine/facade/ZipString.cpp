/*
 * Compares through the platform layer's case-insensitive routine, taking null as an empty string.
 */
#include "engine/facade/ZipString.h"

#include "platform/os/VelkOS.h"

int CZipString::CompareNoCase(const wchar_t* other) const
{
    return Velk::OS::wcsicmp(m_text.c_str(), other ? other : L"");
}
