// Velk::OS bounded copies and append: results, error numbers, and no write
// past the capacity.
#include "text/VelkText.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

namespace {

// Runs the bounded wide-string copies and the append on a buffer larger than the capacity they are
// told, then checks the returned error number, the resulting text and the characters beyond that
// capacity. The first three tests walk tables of cases with a fresh buffer for each, so no case
// sees another's leftovers. The last two cover a destination with no terminator in reach, and null
// or zero-capacity destinations.
constexpr wchar_t kCanary = L'#';
// Twice the largest capacity in the tables (8), so at least 8 canaries lie past what a call may
// use.
constexpr std::size_t kBufferSize = 16;

// A buffer filled with canaries, of which the test hands out `capacity`.
struct Buffer
{
    std::array<wchar_t, kBufferSize> chars;

    // `initial` may hold at most 15 characters, as its terminator goes at index text.size(). The
    // canaries are filled in first so that they remain only behind that terminator.
    explicit Buffer(const wchar_t* initial = L"")
    {
        chars.fill(kCanary);
        std::wstring text(initial);
        std::copy(text.begin(), text.end(), chars.begin());
        chars[text.size()] = L'\0';
    }

    // Nothing at or after `capacity` was touched.
    bool untouchedFrom(std::size_t capacity) const
    {
        for (std::size_t i = capacity; i < kBufferSize; ++i) {
            if (chars[i] != kCanary)
                return false;
        }
        return true;
    }
};

struct CopyCase
{
    const char* what;
    std::size_t capacity;
    const wchar_t* src;
    // Read only by the wcsncpy_s test; the wcscpy_s cases leave it 0.
    std::size_t count;
    int expectedError;
    const wchar_t* expected;
};

TEST(BoundedCopy, WcsncpyCopiesAtMostCountCharacters)
{
    // The smaller of count and source length, plus one for the terminator, must fit: 3 of "abcd"
    // need 4 and fit in 4, while "abc" fails in 3.
    const CopyCase cases[] = {
        {"whole text", 8, L"abc", 3, 0, L"abc"},
        {"count above the length stops at the zero", 8, L"abc", 10, 0, L"abc"},
        {"prefix", 8, L"abcdef", 2, 0, L"ab"},
        {"count 0", 8, L"abc", 0, 0, L""},
        {"exact fit", 4, L"abcd", 3, 0, L"abc"},
        {"terminator does not fit", 3, L"abc", 3, ERANGE, L""},
        {"text far too long", 2, L"abcdefgh", 8, ERANGE, L""},
        {"capacity 1 holds the empty string", 1, L"", 0, 0, L""},
        {"null source", 8, nullptr, 3, EINVAL, L""},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting with text shows that an expected empty string was written by the call.
        Buffer buffer(L"zzzzzzz");
        EXPECT_EQ(Velk::OS::wcsncpy_s(buffer.chars.data(), c.capacity, c.src, c.count), c.expectedError);
        EXPECT_EQ(std::wstring(buffer.chars.data()), c.expected);
        // The initial seven letters and their zero fill indices 0 to 7, so canaries start at 8
        // even when the capacity is smaller.
        EXPECT_TRUE(buffer.untouchedFrom(std::max<std::size_t>(c.capacity, 8)));
    }
}

TEST(BoundedCopy, WcscpyNeedsRoomForTheTerminator)
{
    const CopyCase cases[] = {
        {"fits", 8, L"hello", 0, 0, L"hello"},
        {"exact fit", 6, L"hello", 0, 0, L"hello"},
        {"one short", 5, L"hello", 0, ERANGE, L""},
        {"empty text", 1, L"", 0, 0, L""},
        {"null source", 4, nullptr, 0, EINVAL, L""},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer buffer;
        EXPECT_EQ(Velk::OS::wcscpy_s(buffer.chars.data(), c.capacity, c.src), c.expectedError);
        EXPECT_EQ(std::wstring(buffer.chars.data()), c.expected);
        EXPECT_TRUE(buffer.untouchedFrom(c.capacity));
    }
}

TEST(BoundedCopy, WcscatAppendsWithinTheCapacity)
{
    struct CatCase
    {
        const char* what;
        const wchar_t* initial;
        std::size_t capacity;
        const wchar_t* src;
        int expectedError;
        const wchar_t* expected;
    };
    // Both texts share the capacity with one terminator: "ab" and "cd" need 5, so 4 gives ERANGE
    // and also empties the "ab" already there.
    const CatCase cases[] = {
        {"append", L"ab", 8, L"cd", 0, L"abcd"},
        {"append to empty", L"", 8, L"cd", 0, L"cd"},
        {"append nothing", L"ab", 3, L"", 0, L"ab"},
        {"exact fit", L"ab", 5, L"cd", 0, L"abcd"},
        {"one short", L"ab", 4, L"cd", ERANGE, L""},
        {"null source", L"ab", 8, nullptr, EINVAL, L""},
    };
    for (const CatCase& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer buffer(c.initial);
        EXPECT_EQ(Velk::OS::wcscat_s(buffer.chars.data(), c.capacity, c.src), c.expectedError);
        EXPECT_EQ(std::wstring(buffer.chars.data()), c.expected);
        EXPECT_TRUE(buffer.untouchedFrom(c.capacity));
    }
}

TEST(BoundedCopy, WcscatRefusesADestinationWithoutTerminator)
{
    Buffer buffer(L"abcdef");
    // Within the first 4 characters there is no terminating zero.
    EXPECT_EQ(Velk::OS::wcscat_s(buffer.chars.data(), 4, L"x"), EINVAL);
    EXPECT_EQ(buffer.chars[0], L'\0');
    // "abcdef" and its zero take indices 0 to 6.
    EXPECT_TRUE(buffer.untouchedFrom(7));
}

TEST(BoundedCopy, MisuseGivesErrorsWithoutWriting)
{
    Buffer buffer(L"keep");
    EXPECT_EQ(Velk::OS::wcsncpy_s(nullptr, 4, L"a", 1), EINVAL);
    EXPECT_EQ(Velk::OS::wcscpy_s(nullptr, 4, L"a"), EINVAL);
    EXPECT_EQ(Velk::OS::wcscat_s(nullptr, 4, L"a"), EINVAL);
    EXPECT_EQ(Velk::OS::wcsncpy_s(buffer.chars.data(), 0, L"a", 1), EINVAL);
    EXPECT_EQ(Velk::OS::wcscpy_s(buffer.chars.data(), 0, L"a"), EINVAL);
    EXPECT_EQ(Velk::OS::wcscat_s(buffer.chars.data(), 0, L"a"), EINVAL);
    // With capacity 0 not even a terminator may be written, so the text survives, unlike in the
    // failures above that empty it.
    EXPECT_EQ(std::wstring(buffer.chars.data()), L"keep");
}

} // namespace
