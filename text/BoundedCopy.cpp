// Bounded copies and append of wide strings. None of them writes past the
// capacity it is given, the terminating zero included; a request that does
// not fit leaves an empty string and gives an error number.
#include "text/VelkText.h"

#include <cerrno>
#include <cstdint>

namespace Velk::OS {

namespace {

// Copies at most `count` characters of `src`, stopping at its terminating
// zero, and terminates the copy; the whole copy must fit into `capacity`.
int copyBounded(wchar_t* dest, std::size_t capacity, const wchar_t* src, std::size_t count)
{
    if (dest == nullptr || capacity == 0)
        return EINVAL;
    if (src == nullptr) {
        dest[0] = L'\0';
        return EINVAL;
    }
    std::size_t i = 0;
    for (; i < count && src[i] != L'\0'; ++i) {
        if (i + 1 >= capacity) {
            dest[0] = L'\0';
            return ERANGE;
        }
        dest[i] = src[i];
    }
    dest[i] = L'\0';
    return 0;
}

} // namespace

int wcsncpy_s(wchar_t* dest, std::size_t capacity, const wchar_t* src, std::size_t count)
{
    return copyBounded(dest, capacity, src, count);
}

int wcscpy_s(wchar_t* dest, std::size_t capacity, const wchar_t* src)
{
    return copyBounded(dest, capacity, src, SIZE_MAX);
}

int wcscat_s(wchar_t* dest, std::size_t capacity, const wchar_t* src)
{
    if (dest == nullptr || capacity == 0)
        return EINVAL;
    std::size_t length = 0;
    while (length < capacity && dest[length] != L'\0')
        ++length;
    if (length == capacity) {
        // `dest` holds no string within its capacity.
        dest[0] = L'\0';
        return EINVAL;
    }
    const int error = copyBounded(dest + length, capacity - length, src, SIZE_MAX);
    if (error != 0)
        dest[0] = L'\0';
    return error;
}

} // namespace Velk::OS
