#include "Output.h"

#include "ToolError.h"

#include <cerrno>
#include <cstdio>

namespace velkarc {

void writeOut(const char* bytes, std::size_t count)
{
    if (std::fwrite(bytes, 1, count, stdout) != count)
        throw OperationError(describeSystemError("standard output", errno));
}

void writeOut(const std::string& text)
{
    writeOut(text.data(), text.size());
}

std::string countOf(std::uint64_t count, const std::string& singular, const std::string& plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

} // namespace velkarc
