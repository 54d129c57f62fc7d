// Running the real ZIP tools on archives the engine wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace enginewrite {

struct CommandResult
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Runs `command` through the shell.
CommandResult runCommand(const std::string& command);

// `text` quoted for the shell.
std::string shellQuoted(const std::string& text);

// The DOS date and time (Y-M-D-h-m-s) that Python's zipfile gives for
// `posixSeconds`, an even number: the local time of this process's time
// zone, as the writer records it. Raises std::runtime_error when Python
// fails.
std::string pythonDosDateTime(std::int64_t posixSeconds);

// One entry as Python's zipfile sees it (see inspect_zip.py).
struct PythonEntry
{
    std::string name; // UTF-8
    bool isDir = false;
    std::uint64_t fileSize = 0;
    std::uint64_t compressSize = 0;
    std::uint32_t crc = 0;
    std::uint32_t flagBits = 0;
    std::uint32_t compressType = 0;
    std::uint32_t externalAttr = 0;
    std::uint32_t createSystem = 0;
    std::uint32_t createVersion = 0;
    std::uint32_t extractVersion = 0;
    std::string extraHex;
    std::string dateTime; // Y-M-D-h-m-s
    std::uint32_t contentCrc = 0; // of the bytes Python read back (with eReadEntries only)
    std::string contentHex;       // those bytes, when at most 256
};

struct PythonListing
{
    bool testzipOk = false; // false as well when not tested
    std::vector<PythonEntry> entries;
};

// How much of an archive Python reads besides the central directory.
enum class PythonCheck
{
    eReadEntries, // testzip() and every entry read back
    eTestOnly,    // testzip() only: much faster for many entries
    eHeadersOnly  // nothing: for archives of many gigabytes
};

// Lists the archive at `path` with Python; raises std::runtime_error when
// Python cannot open it.
PythonListing listWithPython(const std::string& path, PythonCheck check = PythonCheck::eReadEntries);

// The bytes of `text` in lowercase hex.
std::string toHex(const std::string& text);

} // namespace enginewrite
