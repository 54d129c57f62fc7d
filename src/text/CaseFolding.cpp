// The public case folding: the text layer's, which the package uses for its
// names, so that hosts fold and compare exactly as a package does.
#include <Velk/Serialization/CaseFolding.h>

#include "text/VelkText.h"

namespace Velk::Serialization {

char32_t CaseFolding::foldCase(char32_t codePoint)
{
    return Velk::OS::foldCase(codePoint);
}

std::wstring CaseFolding::foldCase(std::wstring_view text)
{
    return Velk::OS::foldCase(text);
}

int CaseFolding::compareIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return Velk::OS::compareIgnoringCase(a, b);
}

bool CaseFolding::equalIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return Velk::OS::compareIgnoringCase(a, b) == 0;
}

} // namespace Velk::Serialization
