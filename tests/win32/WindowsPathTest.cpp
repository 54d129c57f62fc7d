// The Win32 helper layer that the Env and velkarc share: UTF-8 paths in the
// form the wide file functions take, and Win32 errors as std::error_code.
#include "platform/win32/WindowsError.h"
#include "platform/win32/WindowsPath.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The current folder's full path, without a trailing separator.
std::wstring currentFolder()
{
    // Without a buffer the call returns the size including the closing null; the second call
    // returns the length without it, so the resize drops that null. For `C:\dir` these are 7 and
    // 6.
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    // A drive's root such as `C:\` is three characters long and has to keep its separator, as `C:`
    // alone means something else. The expected paths below add their own separator after this
    // folder.
    while (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

// One input with the result expected from each of the two conversions; `what` names the case in a
// failure's trace.
struct PathCase
{
    const char* what;
    std::string path;
    std::wstring plain;    // windowsPath's form
    std::wstring prefixed; // prefixedWindowsPath's form
};

TEST(WindowsPath, AbsoluteAndPrefixedForms)
{
    // 300 characters go past the classic limit of 260 (MAX_PATH), so the plain form has to carry
    // the prefix as well.
    const std::string longName(300, 'n');
    const std::wstring longWide(300, L'n');
    const std::wstring here = currentFolder();
    // Windows takes a path behind `\\?\` literally, so slashes, dots and relative parts must be
    // resolved before the prefix is added. `C:/dir/sub/` therefore stays as written in the plain
    // form but becomes `\\?\C:\dir\sub` in the prefixed one. A network path swaps its two leading
    // backslashes for `UNC\` behind the prefix.
    const PathCase kCases[] = {
        {"a short full path", "C:\\dir\\file.txt", L"C:\\dir\\file.txt", L"\\\\?\\C:\\dir\\file.txt"},
        {"forward slashes", "C:/dir/sub/", L"C:/dir/sub/", L"\\\\?\\C:\\dir\\sub"},
        {"a drive's root keeps its separator", "C:\\", L"C:\\", L"\\\\?\\C:\\"},
        {"dots are resolved", "C:\\dir\\.\\x\\..\\y", L"C:\\dir\\.\\x\\..\\y", L"\\\\?\\C:\\dir\\y"},
        {"a network path", "\\\\server\\share\\d", L"\\\\server\\share\\d", L"\\\\?\\UNC\\server\\share\\d"},
        {"a prefixed path is kept", "\\\\?\\C:\\x", L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {"a short relative path", "rel.txt", L"rel.txt", L"\\\\?\\" + here + L"\\rel.txt"},
        {"a long full path", "C:\\" + longName, L"\\\\?\\C:\\" + longWide, L"\\\\?\\C:\\" + longWide},
        {"a long relative path", longName, L"\\\\?\\" + here + L"\\" + longWide, L"\\\\?\\" + here + L"\\" + longWide},
        {"UTF-8 beyond ASCII", "C:\\\xC3\xA4\xF0\x90\x90\x80", L"C:\\\u00E4\U00010400", L"\\\\?\\C:\\\u00E4\U00010400"},
    };
    for (const PathCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::wstring plain;
        // The result is an error code, which is false on success.
        EXPECT_FALSE(Velk::OS::windowsPath(c.path, plain));
        EXPECT_EQ(plain, c.plain);
        std::wstring prefixed;
        EXPECT_FALSE(Velk::OS::prefixedWindowsPath(c.path, prefixed));
        EXPECT_EQ(prefixed, c.prefixed);
    }
}

TEST(WindowsPath, EmptyAndInvalidUtf8AreInvalidNames)
{
    // The byte FF never occurs in UTF-8, and C0 AF is an overlong form of `/`, which a strict
    // decoder has to reject instead of reading it as a separator.
    for (const std::string& path : {std::string(), std::string("C:\\\xFF"), std::string("\xC0\xAF")}) {
        std::wstring wide;
        EXPECT_EQ(Velk::OS::windowsPath(path, wide).value(), ERROR_INVALID_NAME);
        EXPECT_EQ(Velk::OS::prefixedWindowsPath(path, wide).value(), ERROR_INVALID_NAME);
        // The same error must also match the portable condition, so that callers need not know the
        // Win32 code.
        EXPECT_EQ(Velk::OS::prefixedWindowsPath(path, wide), std::errc::invalid_argument);
    }
}

TEST(WindowsError, CodesMeanTheirPortableConditions)
{
    struct Meaning
    {
        DWORD code;
        std::errc condition;
    };
    const Meaning kMeanings[] = {
        {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
        {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
        {ERROR_ACCESS_DENIED, std::errc::permission_denied},
        {ERROR_SHARING_VIOLATION, std::errc::permission_denied},
        {ERROR_ALREADY_EXISTS, std::errc::file_exists},
        {ERROR_DISK_FULL, std::errc::no_space_on_device},
        {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
        {ERROR_DIRECTORY, std::errc::not_a_directory},
        {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
        {ERROR_DIR_NOT_EMPTY, std::errc::directory_not_empty},
        {ERROR_GEN_FAILURE, std::errc::io_error},
    };
    for (const Meaning& meaning : kMeanings) {
        const std::error_code error(static_cast<int>(meaning.code), Velk::OS::windowsCategory());
        // Comparing with an errc goes through the category's mapping and not the numeric value,
        // which is how both ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL can equal
        // no_space_on_device.
        EXPECT_EQ(error, meaning.condition) << meaning.code;
        // The system's own words, without the line break they end with.
        const std::string message = error.message();
        EXPECT_FALSE(message.empty()) << meaning.code;
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    }
    // The last error is kept per thread and other system calls may overwrite it, so it is set
    // directly before it is read.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Velk::OS::lastWindowsError(), std::errc::no_such_file_or_directory);
}

} // namespace
