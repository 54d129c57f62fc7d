/*
 * Holds the help wording and options that all commands share, and combines them with the fields of
 * a given Command. The accessors return views of constants that last as long as the program, while
 * the functions taking a Command build new strings or vectors on each call.
 */
#include "tools/velkarc/HelpText.h"

#include <iterator>

namespace velkarc {

// Constants at namespace scope are private to their source by default; the extern declarations in
// the included header are what let other sources link to these texts.
const char* const kGeneralNotes =
    "Paths inside an archive use '/' or '\\' between names. ls, tree, cat,\n"
    "extract and test see every entry under its exact name, and their PATHs\n"
    "match exactly, case included; the commands that edit compare names without\n"
    "regard to case. Command lines and names are UTF-8. The ARCHIVE '-' is read\n"
    "from standard input, or written to standard output.\n"
    "In ls, cat, extract and rm a PATH may be a quoted pattern: '*' and '?' match\n"
    "within one name, a name '**' matches any number of folders, '[a-z]' one\n"
    "character of a class.\n"
    "Every command does what it can: each item it could not do is named on\n"
    "standard error with the cause, and the others are done.\n"
    "On a terminal, work that lasts over a second shows its progress on\n"
    "standard error; an interrupt (Ctrl-C or SIGTERM) stops the command within\n"
    "a fraction of a second, leaving the archive as it was and no temporary file.\n";

const char* const kExitStatusNotes =
    "Exit status: 0 on success, 1 when the archive or any item failed,\n"
    "2 for a wrong command line.\n";

const char* const kMoreHelp = "Run 'velkarc help COMMAND' or 'velkarc COMMAND --help' for a command's own help.\n";

namespace {

constexpr OptionSpec kCommonOptions[] = {
    {"--quiet", "-q", "", "show results and errors only, no progress"},
    {"--verbose", "-v", "", "name every part as it is added, extracted or removed"},
};
// Kept out of kCommonOptions so that optionsOf does not list this and --help under every command.
constexpr OptionSpec kVersionOption = {"--version", "", "", "show the version"};
constexpr OptionSpec kHelpOption = {"--help", "-h", "", "show this help"};

} // namespace

std::span<const OptionSpec> commonOptions()
{
    return kCommonOptions;
}

const OptionSpec& versionOption()
{
    return kVersionOption;
}

const OptionSpec& helpOption()
{
    return kHelpOption;
}

std::string usageLine(const Command& command)
{
    std::string line = "velkarc ";
    line += command.name;
    // Looks at the command's own options only, so one that takes just the shared ones shows no
    // "[options]".
    if (!command.options.empty())
        line += " [options]";
    line += ' ';
    line += command.operands;
    return line;
}

std::string commandDetails(const Command& command)
{
    std::string details(command.details);
    // The line break is added only between two non-empty texts; either one alone comes back
    // unchanged.
    if (!details.empty() && !command.note.empty())
        details += '\n';
    details += command.note;
    return details;
}

std::vector<OptionSpec> optionsOf(const Command& command)
{
    // The command's own options come first, and a command with none still gets --quiet and
    // --verbose.
    std::vector<OptionSpec> options(command.options.begin(), command.options.end());
    options.insert(options.end(), kCommonOptions, std::end(kCommonOptions));
    return options;
}

} // namespace velkarc
