// The texts of velkarc's help beside each command's own (Commands.h): the
// notes and options that concern every command. `velkarc --help` and the
// manual page (ManPage.cpp) are both made from them.
#pragma once

#include "tools/velkarc/Commands.h"

#include <span>
#include <string>
#include <vector>

namespace velkarc {

// What every command shares: names, patterns, failures, progress.
extern const char* const kGeneralNotes;
// The exit statuses.
extern const char* const kExitStatusNotes;
// Where each command's own help is.
extern const char* const kMoreHelp;

// Options every command takes, before or after its name.
std::span<const OptionSpec> commonOptions();
// The options that stand alone: `velkarc --version`, `velkarc COMMAND --help`.
const OptionSpec& versionOption();
const OptionSpec& helpOption();

// "velkarc ls [options] ARCHIVE [PATH...]"
std::string usageLine(const Command& command);

// The command's details and its shared note, the note on a line of its own.
std::string commandDetails(const Command& command);

// The command's own options, then those every command takes.
std::vector<OptionSpec> optionsOf(const Command& command);

} // namespace velkarc
