// Comparison and folding of wide strings without regard to case, by Unicode
// simple case folding. The folding comes from a fixed table, so the result
// never depends on the process locale.
#include "text/CaseFoldTable.h"
#include "text/VelkText.h"

#include <algorithm>
#include <cstdint>

namespace Velk::OS {

namespace {

// The code points of a zero-terminated string (`end` null) or of a view,
// one at a time. With 16-bit wide characters a surrogate pair is one code
// point; a lone surrogate stands for itself.
class CodePoints
{
public:
    CodePoints(const wchar_t* at, const wchar_t* end) : m_at(at), m_end(end) {}

    bool done() const { return m_end ? m_at == m_end : *m_at == L'\0'; }

    // REQUIRES: !done().
    char32_t next()
    {
        char32_t c = static_cast<char32_t>(*m_at++);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c < 0xDC00 && !done()) {
                const char32_t low = static_cast<char32_t>(*m_at);
                if (low >= 0xDC00 && low < 0xE000) {
                    ++m_at;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                }
            }
        }
        return c;
    }

private:
    const wchar_t* m_at;
    const wchar_t* m_end;
};

CodePoints codePointsOf(const wchar_t* s)
{
    return CodePoints(s ? s : L"", nullptr);
}

CodePoints codePointsOf(std::wstring_view s)
{
    return CodePoints(s.data(), s.data() + s.size());
}

int compareFolded(CodePoints a, CodePoints b)
{
    for (;;) {
        const bool aDone = a.done();
        const bool bDone = b.done();
        if (aDone || bDone)
            return aDone == bDone ? 0 : (aDone ? -1 : 1);
        const char32_t ca = a.next();
        const char32_t cb = b.next();
        if (ca != cb) {
            const char32_t fa = foldCase(ca);
            const char32_t fb = foldCase(cb);
            if (fa != fb)
                return fa < fb ? -1 : 1;
        }
    }
}

} // namespace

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

std::wstring foldCase(std::wstring_view text)
{
    std::wstring folded;
    folded.reserve(text.size());
    for (CodePoints points = codePointsOf(text); !points.done();)
        appendCodePoint(folded, foldCase(points.next()));
    return folded;
}

std::size_t foldedHash(const wchar_t* s)
{
    // FNV-1a over the folded code points: names that wcsicmp calls equal
    // fold to the same sequence and so hash alike.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (CodePoints points = codePointsOf(s); !points.done();)
        hash = (hash ^ foldCase(points.next())) * 0x100000001b3ull;
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

int wcsicmp(const wchar_t* a, const wchar_t* b)
{
    return compareFolded(codePointsOf(a), codePointsOf(b));
}

int compareIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    return compareFolded(codePointsOf(a), codePointsOf(b));
}

} // namespace Velk::OS
