#include "ProcessStart.h"

namespace velkarc {

std::vector<std::string> startProcess(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace velkarc
