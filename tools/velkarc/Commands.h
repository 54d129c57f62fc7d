// The subcommands of velkarc: their command lines, help texts and entry
// points.
#pragma once

#include "tools/velkarc/CommandLine.h"

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

namespace velkarc {

// Constant data: the table of commands is made by the compiler, and a run
// only looks its command up in it.
struct Command
{
    static constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

    std::string_view name;
    std::string_view operands; // as the usage line shows them
    std::string_view summary;  // one line
    std::string_view details;  // shown by --help
    // A note that several commands share, shown after the details on a line
    // of its own (commandDetails joins the two); empty for none.
    std::string_view note;
    std::span<const OptionSpec> options;
    std::size_t minOperands;
    std::size_t maxOperands;
    int (*run)(const Arguments& arguments); // gives the exit status
};

std::span<const Command> allCommands();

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
