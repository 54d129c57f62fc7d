// The subcommands of velkarc: their command lines, help texts and entry
// points.
#pragma once

#include "tools/velkarc/CommandLine.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace velkarc {

struct Command
{
    static constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

    std::string name;
    std::string operands; // as the usage line shows them
    std::string summary;  // one line
    std::string details;  // shown by --help
    std::vector<OptionSpec> options;
    std::size_t minOperands;
    std::size_t maxOperands;
    int (*run)(const Arguments& arguments); // gives the exit status
};

const std::vector<Command>& allCommands();

// Looking at archives (InspectCommands.cpp, ExtractCommand.cpp).
int runTree(const Arguments& arguments);
int runList(const Arguments& arguments);
int runCat(const Arguments& arguments);
int runTest(const Arguments& arguments);
int runExtract(const Arguments& arguments);

// Changing and writing archives (EditCommands.cpp).
int runCreate(const Arguments& arguments);
int runAdd(const Arguments& arguments);
int runRemove(const Arguments& arguments);
int runMakeFolders(const Arguments& arguments);
int runCopy(const Arguments& arguments);
int runRepack(const Arguments& arguments);

} // namespace velkarc
