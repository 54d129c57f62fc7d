#include "ToolError.h"

#include <cstdio>
#include <cstring>

namespace velkarc {

void reportProblem(const std::string& message)
{
    std::fprintf(stderr, "velkarc: %s\n", message.c_str());
}

std::string describeSystemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace velkarc
