/*
 * Formats the tool's messages and writes them to standard error. reportFailure() also sets a flag
 * that is never cleared, so one failed item still counts after later ones succeed.
 */
#include "tools/velkarc/ToolError.h"

#include "tools/velkarc/DiskCalls.h"
#include "tools/velkarc/Progress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velkarc {

namespace {

bool g_failureReported = false;

} // namespace

void reportProblem(const std::string& message)
{
    // Done before printing, so the message does not run on from a progress line.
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
    disk::PathStatus info;
    if (disk::pathStatus(path, info) != 0)
        throw OperationError(describeSystemError(path, errno));
    // Any other kind of path returns normally, leaving the caller to explain the failure.
    if (info.kind == disk::PathKind::directory)
        throw OperationError(path + ": is a directory, not an archive");
}

} // namespace velkarc
