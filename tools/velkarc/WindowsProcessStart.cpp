/*
 * Prepares the console and standard streams, then rebuilds the arguments as UTF-8 from the wide
 * command line, leaving out the program name.
 */
#include "tools/velkarc/ProcessStart.h"

#include <Velk/Serialization/Utf8.h>

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace velkarc {

std::vector<std::string> startProcess(int argc, char** argv)
{
    SetConsoleOutputCP(CP_UTF8);
    // In text mode the runtime would turn each "\n" byte into "\r\n" and so corrupt binary data.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Velk::Serialization::Utf8::fromWide(wide[i]));
    // The pointers and strings share one block, so one call frees them all.
    LocalFree(wide);
    return arguments;
}

bool standardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

} // namespace velkarc
