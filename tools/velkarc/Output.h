// Writing to standard output, with write errors turned into OperationError,
// and the messages whose showing -q and -v decide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkarc {

void writeOut(const std::string& text);
void writeOut(const char* bytes, std::size_t count);

enum class Verbosity
{
    eQuiet,   // -q: results and errors only
    eNormal,  // summaries as well
    eVerbose  // -v: every item as it is done, too
};
void setVerbosity(Verbosity verbosity);
Verbosity verbosity();

// Sends summaries and item lines to standard error from now on: standard
// output carries the archive itself.
void keepStandardOutputForData();

// A summary line ("x.zip: saved: ..."), not shown with -q.
void writeSummary(const std::string& line);
// One item done ("added docs/a.txt"), shown only with -v.
void writeItem(const std::string& line);

// "1 byte", "2 bytes".
std::string countOf(std::uint64_t count, const std::string& singular, const std::string& plural);

} // namespace velkarc
