#include "tools/velkarc/ProcessStart.h"

#include <unistd.h>

namespace velkarc {

std::vector<std::string> startProcess(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace velkarc
