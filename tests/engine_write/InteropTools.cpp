/*
 * Runs outside programs through the shell and turns what they print into values that tests can
 * compare. The archive listing and the date helper both build a python3 command line, quote its
 * variable text, run it and raise with the captured output when the exit code is not 0. The
 * listing is plain text: a verdict line first, then one line of tab-separated fields for each
 * entry, with names in hex.
 */
#include "tests/engine_write/InteropTools.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace enginewrite {

namespace {

// Keeps empty fields, so n tabs give n + 1 fields: "a\t\tb" becomes "a", "", "b". The field count
// check and the possibly empty CRC column rely on this.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Takes two digits at a time, so "6162" gives "ab"; an odd last digit is dropped.
std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Goes through unsigned long because CRCs and attributes can use the top bit of 32.
std::uint32_t number(const std::string& field)
{
    return static_cast<std::uint32_t>(std::stoul(field));
}

} // namespace

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
#if defined(_WIN32)
    FILE* pipe = ::_popen((command + " 2>&1").c_str(), "rb");
#else
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
#endif
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    // Reads until the end of the output before closing, so the command can finish writing;
    // appending by count keeps zero bytes.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), got);
#if defined(_WIN32)
    // The exit code itself: Windows has no signals to tell apart.
    result.exitCode = ::_pclose(pipe);
#else
    // pclose gives a wait status, not the exit code; a command ended by a signal is reported as
    // -1.
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

std::string shellQuoted(const std::string& text)
{
    // A quote inside single quotes has to close them, add an escaped quote and open them again:
    // it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string pythonDosDateTime(std::int64_t posixSeconds)
{
    const CommandResult run = runCommand(
        "python3 -c " +
        shellQuoted("import sys, time\n"
                    "print('-'.join(str(v) for v in time.localtime(int(sys.argv[1]))[:6]))") +
        " " + std::to_string(posixSeconds));
    if (run.exitCode != 0)
        throw std::runtime_error("python3 failed: " + run.output);
    return run.output.substr(0, run.output.find('\n'));
}

PythonListing listWithPython(const std::string& path, PythonCheck check)
{
    const std::string script = std::string(VELK_SOURCE_DIR) + "/tests/engine_write/inspect_zip.py";
    const char* option = check == PythonCheck::eTestOnly      ? " --test-only"
                         : check == PythonCheck::eHeadersOnly ? " --headers-only"
                                                              : "";
    const CommandResult run = runCommand("python3 " + shellQuoted(script) + " " + shellQuoted(path) + option);
    if (run.exitCode != 0)
        throw std::runtime_error("python zipfile failed on " + path + ":\n" + run.output);

    PythonListing listing;
    std::istringstream lines(run.output);
    std::string line;
    // The verdict line comes before the entries, so it must be taken off first.
    std::getline(lines, line);
    listing.testzipOk = line == "ok";
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = splitTabs(line);
        // Guards the fixed indexes 0 to 14 below.
        if (f.size() != 15)
            throw std::runtime_error("unexpected listing line: " + line);
        PythonEntry e;
        e.name = fromHex(f[0]);
        e.isDir = f[1] == "1";
        e.fileSize = std::stoull(f[2]);
        e.compressSize = std::stoull(f[3]);
        e.crc = number(f[4]);
        e.flagBits = number(f[5]);
        e.compressType = number(f[6]);
        e.externalAttr = number(f[7]);
        e.createSystem = number(f[8]);
        e.createVersion = number(f[9]);
        e.extractVersion = number(f[10]);
        e.extraHex = f[11];
        e.dateTime = f[12];
        // The column is empty when no content was read back, and stoul would raise on an empty
        // string.
        e.contentCrc = f[13].empty() ? 0 : number(f[13]);
        e.contentHex = f[14];
        listing.entries.push_back(std::move(e));
    }
    return listing;
}

std::string toHex(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so that bytes above 0x7F do not give a negative index.
    for (unsigned char c : text) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0xF]);
    }
    return hex;
}

} // namespace enginewrite
