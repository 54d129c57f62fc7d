#include "tests/velkarc/ChildProcess.h"

#include "tests/fixtures/TempDir.h"

#include <windows.h>

namespace velkarc_test {

namespace {

// One argument quoted as the C runtime's command-line parser reads it back:
// backslashes are literal except before a quote, where they are doubled.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, L'\\');
    out.push_back(L'"');
    return out;
}

// An inheritable handle on `path`, opened for reading or made anew for
// writing; INVALID_HANDLE_VALUE when that fails.
HANDLE inheritableHandle(const std::wstring& path, bool write)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

int runChild(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
             std::string& failure)
{
    const HANDLE input = inheritableHandle(streams.input.empty() ? L"NUL" : velk_test::widen(streams.input), false);
    const HANDLE output = inheritableHandle(velk_test::widen(streams.output), true);
    const HANDLE error = inheritableHandle(velk_test::widen(streams.error), true);
    const auto closeAll = [&] {
        for (const HANDLE handle : {input, output, error}) {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    };
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || error == INVALID_HANDLE_VALUE) {
        closeAll();
        failure = "could not open the streams of " + program;
        return -2;
    }
    std::wstring commandLine = quoted(velk_test::widen(program));
    for (const std::string& arg : args)
        commandLine += L" " + quoted(velk_test::widen(arg));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    // No application name: the system then looks the program up as a
    // command line's first word is looked up, PATH included.
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    closeAll();
    if (!started) {
        failure = "could not start " + program + " (Windows error " + std::to_string(GetLastError()) + ")";
        return -2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    const bool known = GetExitCodeProcess(process.hProcess, &exitCode) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(exitCode) : -1;
}

} // namespace velkarc_test
