// Turns an entry's stored name bytes into the wide name the engine hands
// out, choosing the encoding the way the common ZIP writers mean it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ZipEngine {

// Code page 437, the encoding of names not marked as UTF-8 in older
// archives; every byte maps to one character.
std::wstring fromCp437(std::string_view bytes);

// The entry name for `raw`: UTF-8 when the archive declares it (bit 11),
// else the Info-ZIP Unicode Path extra field (`unicodePath`, its data
// without the field header) when it is well formed and its CRC-32 matches
// `raw`, else UTF-8 when `raw` is valid UTF-8, else code page 437. Forward
// slashes become `\`. Raises CZipException for a name holding a NUL
// character and for declared UTF-8 that is not valid.
std::wstring decodeEntryName(std::string_view raw, bool declaredUtf8, std::optional<std::string_view> unicodePath);
// Whether `raw` is a plain name: ASCII without NUL, which every encoding
// here reads alike, and no Unicode Path field (taken before the name's own
// bytes) may say otherwise. decodeEntryName() gives such a name's bytes,
// each widened, with `/` turned into `\`.
bool isPlainName(std::string_view raw, bool declaredUtf8, std::optional<std::string_view> unicodePath);
// Raises what decodeEntryName() raises for the name, without decoding a
// plain one.
void checkEntryName(std::string_view raw, bool declaredUtf8, std::optional<std::string_view> unicodePath);

} // namespace ZipEngine
