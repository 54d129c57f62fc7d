// How velkarc reports failure: exit statuses and the two kinds of error that
// end a command.
#pragma once

#include <stdexcept>
#include <string>

namespace velkarc {

enum ExitStatus : int
{
    eExitSuccess = 0,
    eExitFailure = 1, // the archive or an operation on it failed
    eExitUsage = 2    // the command line is wrong
};

// A command line that cannot be carried out as written.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An archive, a disk file or an edit that failed. The message names the file
// and the reason.
class OperationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes "velkarc: <message>" as one line to standard error.
void reportProblem(const std::string& message);

// Reports one item a command could not do and goes on with the rest; the
// command then exits with eExitFailure.
void reportFailure(const std::string& message);
bool anyFailureReported();

// "<what>: <strerror(error)>", for messages about disk files.
std::string describeSystemError(const std::string& what, int error);

// For an archive that did not open: raises OperationError when `path` names
// no file (in the system's words) or a directory; returns otherwise, when
// the cause is in the file's bytes.
void requireFileToRead(const std::string& path);

} // namespace velkarc
