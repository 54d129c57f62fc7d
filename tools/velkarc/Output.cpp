/*
 * Writes results to standard output and routes messages by two settings of the whole process: the
 * verbosity, and whether standard output is taken by data. Both should be set before the first
 * message.
 */
#include "tools/velkarc/Output.h"

#include "tools/velkarc/ToolError.h"

#include <cerrno>
#include <cstdio>

namespace velkarc {

namespace {

Verbosity g_verbosity = Verbosity::eNormal;
bool g_dataOnStandardOutput = false;

void writeMessage(const std::string& line)
{
    if (g_dataOnStandardOutput)
        std::fprintf(stderr, "%s\n", line.c_str());
    else
        writeOut(line + "\n");
}

} // namespace

void writeOut(const char* bytes, std::size_t count)
{
    // A short count is the sign of failure; errno then gives the reason.
    if (std::fwrite(bytes, 1, count, stdout) != count)
        throw OperationError(describeSystemError("standard output", errno));
}

void writeOut(const std::string& text)
{
    writeOut(text.data(), text.size());
}

void setVerbosity(Verbosity verbosity)
{
    g_verbosity = verbosity;
}

Verbosity verbosity()
{
    return g_verbosity;
}

void keepStandardOutputForData()
{
    g_dataOnStandardOutput = true;
}

void writeSummary(const std::string& line)
{
    if (g_verbosity != Verbosity::eQuiet)
        writeMessage(line);
}

void writeItem(const std::string& line)
{
    if (g_verbosity == Verbosity::eVerbose)
        writeMessage(line);
}

std::string countOf(std::uint64_t count, const std::string& singular, const std::string& plural)
{
    // Only exactly 1 takes the singular, so zero reads "0 entries".
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

} // namespace velkarc
