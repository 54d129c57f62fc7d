// The engine's wide string.
#pragma once

#include <cstddef>
#include <string>

class CZipString
{
public:
    CZipString() = default;
    CZipString(const wchar_t* text) : m_text(text ? text : L"") {}
    CZipString(std::wstring text) : m_text(std::move(text)) {}

    operator const wchar_t*() const { return m_text.c_str(); }
    const wchar_t* c_str() const { return m_text.c_str(); }
    const std::wstring& str() const { return m_text; }
    std::size_t GetLength() const { return m_text.size(); }

    // Compares without regard to case: 0 when equal, else the sign of the order.
    int CompareNoCase(const wchar_t* other) const;

private:
    std::wstring m_text;
};
