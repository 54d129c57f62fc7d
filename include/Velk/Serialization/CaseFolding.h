// Our addition: the library's rule for names that ignore case, for hosts
// that compare, sort or key names as a package does. The rule is Unicode
// simple case folding from the library's own table, the same whatever the
// process locale; with 16-bit wchar_t (Windows) a surrogate pair is one code
// point, and a lone surrogate, on either platform, is a code point of its
// own value, equal only to itself.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <string>
#include <string_view>

namespace Velk::Serialization {

/// Our addition: names compared and folded without regard to case by the
/// rule a package applies to its names (Unicode simple case folding, whatever
/// the locale).
class VELK_ARCHIVE_API CaseFolding
{
public:
    CaseFolding() = delete;

    /// The simple case folding of one Unicode code point: the code point
    /// itself when it has none.
    static char32_t foldCase(char32_t codePoint);
    /// `text` with each code point replaced by its simple case folding. Two
    /// texts that equalIgnoringCase calls equal fold to the same text, so the
    /// folded text serves as a key for maps and sets of names.
    static std::wstring foldCase(std::wstring_view text);

    /// 0 when `a` and `b` are equal ignoring case, else negative when `a`
    /// comes first and positive when `b` does, by the order of the folded
    /// code points: the order in which a package's names ignore case.
    static int compareIgnoringCase(std::wstring_view a, std::wstring_view b);
    /// Whether `a` and `b` are equal ignoring case: the names that a package
    /// folder takes for one name.
    static bool equalIgnoringCase(std::wstring_view a, std::wstring_view b);
};

} // namespace Velk::Serialization
