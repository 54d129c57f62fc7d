#include "ToolError.h"

#include "Progress.h"

#include <cstdio>
#include <cstring>

namespace velkarc {

namespace {

bool g_failureReported = false;

} // namespace

void reportProblem(const std::string& message)
{
    clearProgressLine();
    std::fprintf(stderr, "velkarc: %s\n", message.c_str());
}

void reportFailure(const std::string& message)
{
    g_failureReported = true;
    reportProblem(message);
}

bool anyFailureReported()
{
    return g_failureReported;
}

std::string describeSystemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

} // namespace velkarc
