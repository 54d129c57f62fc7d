// Velk::OS::wcsicmp, compareIgnoringCase and foldCase: Unicode simple case
// folding, independent of the locale.
#include "text/VelkText.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <clocale>
#include <cwctype>
#include <string>
#include <vector>

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

struct CompareCase
{
    const char* what;
    const wchar_t* a;
    const wchar_t* b;
    int expectedSign;
};

const CompareCase kCases[] = {
    {"ascii equal ignoring case", L"Folder", L"fOLDER", 0},
    {"ascii order ignores case", L"apple", L"Banana", -1},
    {"ascii order ignores case, reversed", L"Banana", L"apple", 1},
    {"prefix comes first", L"abc", L"ABCD", -1},
    {"empty strings", L"", L"", 0},
    {"empty before anything", L"", L"a", -1},
    // 'Z' folds to 'z' (0x7A), which lies above '_' (0x5F): the folded
    // order, not the raw one, decides.
    {"folded order, not raw order", L"Z", L"_", 1},
    {"latin-1 a umlaut", L"\u00C4rger", L"\u00E4RGER", 0},
    {"latin-1 against ascii", L"\u00E4", L"a", 1},
    {"greek sigma forms", L"\u03A3\u03C3\u03C2", L"\u03C3\u03C3\u03C3", 0},
    {"greek words", L"\u0391\u0398\u0397\u039D\u0391", L"\u03B1\u03B8\u03B7\u03BD\u03B1", 0},
    {"greek tonos", L"\u0386", L"\u03AC", 0},
    {"cyrillic", L"\u0416\u0423\u0420\u041D\u0410\u041B", L"\u0436\u0443\u0440\u043D\u0430\u043B", 0},
    {"cyrillic yo", L"\u0401", L"\u0451", 0},
    {"kelvin sign is k", L"\u212A", L"k", 0},
    {"kelvin sign is K", L"\u212A", L"K", 0},
    {"ohm sign is omega", L"\u2126", L"\u03C9", 0},
    {"long s is s", L"\u017F", L"S", 0},
    {"micro sign is mu", L"\u00B5", L"\u039C", 0},
    {"capital sharp s is sharp s", L"\u1E9E", L"\u00DF", 0},
    {"sharp s is not ss (simple folding)", L"\u00DF", L"ss", 1},
    {"dotless i is not i", L"\u0131", L"i", 1},
    {"dotless i is not I", L"\u0131", L"I", 1},
    {"dotted capital I is not i", L"\u0130", L"i", 1},
    {"I is i whatever the locale", L"I", L"i", 0},
    {"title-case digraph", L"\u01C5", L"\u01C4", 0},
    {"cherokee small and capital", L"\uAB70", L"\u13A0", 0},
    {"deseret, beyond the BMP", L"\U00010400", L"\U00010428", 0},
    {"adlam, beyond the BMP", L"\U0001E900", L"\U0001E922", 0},
    // A lone surrogate (UTF-16 unit without its partner, or a surrogate value
    // in UTF-32) stands for itself on both platforms: equal only to itself,
    // before U+E000 and every character beyond the BMP.
    {"a lone high surrogate is itself", L"\xD800", L"\xD800", 0},
    {"a lone low surrogate is itself", L"x\xDC00", L"X\xDC00", 0},
    {"letters after a lone surrogate fold", L"\xD800" L"A", L"\xD800" L"a", 0},
    {"lone surrogates differ by value", L"\xD800", L"\xDBFF", -1},
    {"a lone surrogate sorts before U+E000", L"\xDFFF", L"\uE000", -1},
    {"a lone surrogate sorts before the supplementary planes", L"\xDC00", L"\U00010400", -1},
    {"different letters", L"\u00C4", L"\u00D6", -1},
    {"no case at all", L"\u4E2D\u6587", L"\u4E2D\u6587", 0},
    {"null is the empty string", nullptr, L"", 0},
    {"null before a name", nullptr, L"a", -1},
};

void expectAllCases()
{
    for (const CompareCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sign(Velk::OS::wcsicmp(c.a, c.b)), c.expectedSign);
        EXPECT_EQ(sign(Velk::OS::wcsicmp(c.b, c.a)), -c.expectedSign);
        const std::wstring_view a = c.a ? c.a : L"";
        const std::wstring_view b = c.b ? c.b : L"";
        EXPECT_EQ(sign(Velk::OS::compareIgnoringCase(a, b)), c.expectedSign);
        EXPECT_EQ(sign(Velk::OS::compareIgnoringCase(b, a)), -c.expectedSign);
        // The folded texts are equal exactly when the texts are equal
        // ignoring case, and in the same order.
        EXPECT_EQ(sign(Velk::OS::foldCase(a).compare(Velk::OS::foldCase(b))) == 0, c.expectedSign == 0);
    }
}

TEST(CaseInsensitiveCompare, FoldsAsUnicodeSimpleCaseFolding)
{
    expectAllCases();
}

// The result is the same in every locale, the Turkish one included.
TEST(CaseInsensitiveCompare, DoesNotDependOnTheLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    int tried = 0;
    for (const char* locale : {"C", "C.UTF-8", "tr_TR.UTF-8", "de_DE.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        ++tried;
        SCOPED_TRACE(locale);
        expectAllCases();
    }
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_GE(tried, 1);
}

// A view ends at its size, not at a terminating zero: what follows it in
// memory takes no part, a surrogate's partner outside it included.
TEST(CaseInsensitiveCompare, ViewsEndAtTheirSize)
{
    const std::wstring_view abc = L"abcd";
    EXPECT_EQ(Velk::OS::compareIgnoringCase(abc.substr(0, 2), L"AB"), 0);
    EXPECT_LT(Velk::OS::compareIgnoringCase(abc.substr(0, 2), L"ABC"), 0);
    EXPECT_EQ(Velk::OS::foldCase(abc.substr(1, 2)), L"bc");
    const std::wstring deseret = L"\U00010400";
    const std::wstring_view firstUnit = std::wstring_view(deseret).substr(0, 1);
    // Where wchar_t has 16 bits the first unit is a lone high surrogate,
    // which stands for itself; with 32 bits it is the whole capital letter.
    EXPECT_EQ(Velk::OS::foldCase(firstUnit), sizeof(wchar_t) == 2 ? std::wstring(firstUnit) : L"\U00010428");
}

// Equality without regard to case is an equivalence, and the order is a
// consistent total order on the folded strings.
TEST(CaseInsensitiveCompare, IsAConsistentOrder)
{
    const std::vector<std::wstring> names = {
        L"a", L"A", L"b", L"\u00E4", L"\u00C4", L"\u212A", L"k", L"K", L"\u03C3", L"\u03C2", L"\u03A3",
        L"\u0131", L"i", L"I", L"\u0130", L"ab", L"AB", L"", L"_", L"z", L"\U00010400", L"\U00010428",
    };
    for (const auto& x : names) {
        EXPECT_EQ(Velk::OS::wcsicmp(x.c_str(), x.c_str()), 0);
        for (const auto& y : names) {
            const int xy = sign(Velk::OS::wcsicmp(x.c_str(), y.c_str()));
            EXPECT_EQ(xy, -sign(Velk::OS::wcsicmp(y.c_str(), x.c_str())));
            for (const auto& z : names) {
                const int yz = sign(Velk::OS::wcsicmp(y.c_str(), z.c_str()));
                if (xy == yz) {
                    EXPECT_EQ(sign(Velk::OS::wcsicmp(x.c_str(), z.c_str())), xy);
                }
            }
        }
    }
}

// Every one-character case mapping of the C library's Unicode locale joins
// two characters that the comparison finds equal, except the Turkish dotted
// capital I and dotless small i, which simple case folding keeps apart.
// (A C library built on a newer Unicode than the folding table would show
// its new case pairs here: the table is then due to be generated again.)
TEST(CaseInsensitiveCompare, AgreesWithTheLocaleCaseMappings)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
    int mappings = 0;
    // One wide character holds the whole of Unicode with 32-bit wchar_t, the
    // Basic Multilingual Plane with 16-bit.
    const std::uint32_t end = sizeof(wchar_t) == 2 ? 0x10000 : 0x110000;
    for (std::uint32_t code = 1; code < end; ++code) {
        if (code >= 0xD800 && code < 0xE000)
            continue;
        const auto c = static_cast<wchar_t>(code);
        for (const wint_t mapped : {std::towlower(static_cast<wint_t>(c)), std::towupper(static_cast<wint_t>(c))}) {
            if (mapped == static_cast<wint_t>(c))
                continue;
            ++mappings;
            const wchar_t original[] = {c, L'\0'};
            const wchar_t other[] = {static_cast<wchar_t>(mapped), L'\0'};
            const bool turkish = c == L'\u0130' || c == L'\u0131';
            EXPECT_EQ(Velk::OS::wcsicmp(original, other) == 0, !turkish)
                << std::hex << "U+" << static_cast<unsigned>(c) << " and U+" << static_cast<unsigned>(mapped);
        }
    }
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_GT(mappings, 2000);
}

} // namespace
