// The public UTF-8 conversions: the OS layer's, which the engine uses for
// entry names, so that hosts convert exactly as the archive does.
#include <Velk/Serialization/Utf8.h>

#include "text/VelkText.h"

namespace Velk::Serialization {

std::string Utf8::fromWide(std::wstring_view text)
{
    return Velk::OS::toUtf8(text);
}

bool Utf8::fromWide(std::wstring_view text, std::string& out)
{
    // The encoder replaces what it cannot encode with U+FFFD, so the text
    // encodes exactly when decoding its UTF-8 gives the text back.
    out = Velk::OS::toUtf8(text);
    std::wstring decoded;
    return Velk::OS::fromUtf8(out, decoded) && decoded == text;
}

bool Utf8::toWide(std::string_view bytes, std::wstring& out)
{
    return Velk::OS::fromUtf8(bytes, out);
}

} // namespace Velk::Serialization
