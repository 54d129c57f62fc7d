#include "ToolError.h"

#include "Progress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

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

void requireFileToRead(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        throw OperationError(describeSystemError(path, errno));
    if (S_ISDIR(info.st_mode))
        throw OperationError(path + ": is a directory, not an archive");
}

} // namespace velkarc
