// Starts a program in a child process with its standard streams redirected
// to files, and waits for it: one implementation per platform, with no
// shell in between.
#pragma once

#include <string>
#include <vector>

namespace velkarc_test {

struct ChildStreams
{
    std::string input;  // a file to read standard input from; empty: the null device
    std::string output; // the file that standard output goes to
    std::string error;  // the file that standard error goes to
};

// Runs `program` (a path, or a name looked up in PATH) with `args` and gives
// its exit status: -1 when it did not exit normally, and -2, with `failure`
// saying why, when it could not be started.
int runChild(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams,
             std::string& failure);

} // namespace velkarc_test
