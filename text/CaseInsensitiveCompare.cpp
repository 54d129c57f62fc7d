// Comparison of wide strings without regard to case, by Unicode simple case
// folding. The folding comes from a fixed table, so the result never depends
// on the process locale.
#include "CaseFoldTable.h"
#include "VelkOS.h"

#include <algorithm>
#include <cstdint>

namespace Velk::OS {

namespace {

char32_t foldCase(char32_t c)
{
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
    const detail::CaseFoldRun* begin = detail::kCaseFoldRuns;
    const detail::CaseFoldRun* end = begin + detail::kCaseFoldRunCount;
    // The last run that starts at or before c.
    const detail::CaseFoldRun* run =
        std::upper_bound(begin, end, c, [](char32_t value, const detail::CaseFoldRun& r) { return value < r.first; });
    if (run == begin)
        return c;
    --run;
    const char32_t offset = c - run->first;
    if (offset < static_cast<char32_t>(run->count) * run->stride && offset % run->stride == 0)
        return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
    return c;
}

// The code point at `s`, advancing `s` past it. With 16-bit wide characters
// a surrogate pair is one code point; a lone surrogate stands for itself.
char32_t nextCodePoint(const wchar_t*& s)
{
    char32_t c = static_cast<char32_t>(*s++);
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0xD800 && c < 0xDC00) {
            const char32_t low = static_cast<char32_t>(*s);
            if (low >= 0xDC00 && low < 0xE000) {
                ++s;
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
    }
    return c;
}

} // namespace

std::size_t foldedHash(const wchar_t* s)
{
    if (s == nullptr)
        s = L"";
    // FNV-1a over the folded code points: names that wcsicmp calls equal
    // fold to the same sequence and so hash alike.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (;;) {
        const char32_t c = nextCodePoint(s);
        if (c == 0)
            break;
        hash = (hash ^ foldCase(c)) * 0x100000001b3ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

int wcsicmp(const wchar_t* a, const wchar_t* b)
{
    if (a == nullptr)
        a = L"";
    if (b == nullptr)
        b = L"";
    for (;;) {
        const char32_t ca = nextCodePoint(a);
        const char32_t cb = nextCodePoint(b);
        if (ca != cb) {
            const char32_t fa = foldCase(ca);
            const char32_t fb = foldCase(cb);
            if (fa != fb)
                return fa < fb ? -1 : 1;
        } else if (ca == 0) {
            return 0;
        }
    }
}

} // namespace Velk::OS
