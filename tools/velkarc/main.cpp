// velkarc: look at and edit ZIP archives through the VelkArchive library.
// Dispatches to the subcommands, shows help and turns failures into exit
// statuses and messages.
#include "tools/velkarc/Commands.h"
#include "tools/velkarc/HelpText.h"
#include "tools/velkarc/Output.h"
#include "tools/velkarc/ProcessStart.h"
#include "tools/velkarc/ToolError.h"

#include <ZipEngine/ZipException.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkarc {

namespace {

// The text's length as printf's precision ("%.*s"), which prints a text
// that ends without a NUL.
int printed(std::string_view text)
{
    return static_cast<int>(text.size());
}

// Takes the stream because help that was asked for goes to stdout, while a call without a command
// gets it on stderr.
void printGeneralHelp(std::FILE* to)
{
    std::fprintf(to, "Usage: velkarc COMMAND [options] ARGUMENTS...\n\nCommands:\n");
    for (const Command& command : allCommands())
        std::fprintf(to, "  %-8.*s %.*s\n", printed(command.name), command.name.data(), printed(command.summary),
                     command.summary.data());
    std::fprintf(to, "\nOptions:\n");
    for (const OptionSpec& option : commonOptions())
        std::fprintf(to, "  %.*s, %-10.*s %.*s\n", printed(option.shortName), option.shortName.data(),
                     printed(option.longName), option.longName.data(), printed(option.help), option.help.data());
    const OptionSpec& version = versionOption();
    // 14 columns stand for a two-character short name, the ", " and the 10-column long name, so
    // this text lines up with the rows above.
    std::fprintf(to, "  %-14.*s %.*s\n", printed(version.longName), version.longName.data(), printed(version.help),
                 version.help.data());
    std::fprintf(to, "\n%s%s\n%s", kGeneralNotes, kExitStatusNotes, kMoreHelp);
}

void printCommandHelp(const Command& command)
{
    std::printf("Usage: %s\n\n%.*s\n", usageLine(command).c_str(), printed(command.summary),
                command.summary.data());
    const std::string details = commandDetails(command);
    if (!details.empty())
        std::printf("\n%s\n", details.c_str());
    std::printf("\nOptions:\n");
    std::vector<OptionSpec> options = optionsOf(command);
    // Added by hand because runTool acts on the help option before the arguments are parsed.
    options.push_back(helpOption());
    std::vector<std::string> names;
    // The help texts line up past the longest names, 16 columns at least.
    int width = 16;
    for (const OptionSpec& option : options) {
        std::string name(option.shortName);
        if (!name.empty())
            name += ", ";
        name += option.longName;
        if (!option.valueName.empty()) {
            name += ' ';
            name += option.valueName;
        }
        // A label such as "-o, --output FILE" has 17 characters and so widens the column from 16
        // to 17 for all rows.
        width = std::max(width, static_cast<int>(name.size()));
        names.push_back(std::move(name));
    }
    for (std::size_t i = 0; i < options.size(); ++i)
        std::printf("  %-*s %.*s\n", width, names[i].c_str(), printed(options[i].help), options[i].help.data());
    std::printf("\n%s%s", kGeneralNotes, kExitStatusNotes);
}

// Matches the exact name and returns null if there is none. The pointer refers to an element of
// allCommands(), so that list must outlive the call.
const Command* findCommand(std::string_view name)
{
    for (const Command& command : allCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

// Scans the raw words before any parsing. It stops at "--", since what follows is an operand: in
// "-- -h" the -h does not ask for help.
bool asksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

// Parses the arguments, checks the operand count, runs the command and maps the exceptions listed
// below to a message and a status. Other exception types pass through to the caller, so a new kind
// of failure needs its own handler here.
int runCommand(const Command& command, const std::vector<std::string>& args)
{
    try {
        const Arguments arguments = parseArguments(args, optionsOf(command));
        if (arguments.has("--quiet"))
            setVerbosity(Verbosity::eQuiet);
        // Tested after --quiet, so --verbose wins when both are given.
        if (arguments.has("--verbose"))
            setVerbosity(Verbosity::eVerbose);
        const std::size_t count = arguments.operands.size();
        if (count < command.minOperands)
            throw UsageError("too few arguments");
        if (count > command.maxOperands)
            throw UsageError("too many arguments");
        const int status = command.run(arguments);
        // A command may report a failure, carry on and still return success; that becomes a
        // failure here. Any other status is kept as it is.
        return status == eExitSuccess && anyFailureReported() ? eExitFailure : status;
    } catch (const UsageError& error) {
        reportProblem(std::string(command.name) + ": " + error.what());
        std::fprintf(stderr, "Usage: %s\nRun 'velkarc %.*s --help' for more.\n", usageLine(command).c_str(),
                     printed(command.name), command.name.data());
        return eExitUsage;
    } catch (const OperationError& error) {
        reportProblem(error.what());
    } catch (const CZipException& error) {
        reportProblem(std::string("archive engine: ") + error.what());
    } catch (const std::bad_alloc&) {
        reportProblem("out of memory");
    }
    // Reached from the handlers that only report; a usage error has already returned its own
    // status.
    return eExitFailure;
}

// Takes the arguments by value because it strips the leading options from its own copy. For "-q
// NAME a.zip", leading holds "-q", NAME picks the command, and runCommand receives "-q a.zip".
int runTool(std::vector<std::string> args)
{
    // The common options may come before the command's name too.
    std::vector<std::string> leading;
    while (!args.empty() && (args.front() == "-q" || args.front() == "--quiet" || args.front() == "-v" ||
                             args.front() == "--verbose")) {
        leading.push_back(args.front());
        args.erase(args.begin());
    }
    // Also true when only common options were given, as the loop has removed them.
    if (args.empty()) {
        printGeneralHelp(stderr);
        return eExitUsage;
    }
    // A reference into args, so args must not be changed from here on.
    const std::string& name = args.front();
    if (name == "--version") {
        std::printf("velkarc, VelkArchive %s\n", VELKARC_LIBRARY_VERSION);
        return eExitSuccess;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        if (args.size() == 1) {
            printGeneralHelp(stdout);
            return eExitSuccess;
        }
        // Only the word after the help request is looked up; further words are ignored.
        const Command* command = findCommand(args[1]);
        if (!command) {
            reportProblem("no command '" + args[1] + "'; run 'velkarc --help' for the list");
            return eExitUsage;
        }
        printCommandHelp(*command);
        return eExitSuccess;
    }
    const Command* command = findCommand(name);
    if (!command) {
        reportProblem("unknown command '" + name + "'; run 'velkarc --help' for the list");
        return eExitUsage;
    }
    std::vector<std::string> rest(args.begin() + 1, args.end());
    // Checked before runCommand so that asking for help without the required operands does not end
    // in a usage error.
    if (asksForHelp(rest)) {
        printCommandHelp(*command);
        return eExitSuccess;
    }
    // Put at the front, because behind a "--" in rest they would no longer stand before the end of
    // the options.
    rest.insert(rest.begin(), leading.begin(), leading.end());
    return runCommand(*command, rest);
}

} // namespace

} // namespace velkarc

int main(int argc, char** argv)
{
#ifdef SIGXFSZ
    // A write beyond the file-size limit then fails with EFBIG, which is
    // reported, rather than ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    int status = velkarc::runTool(velkarc::startProcess(argc, argv));
    // A write error that a command met itself was reported already.
    errno = 0;
    // Output may still sit in the buffer, and a failure while the runtime flushes it at exit would
    // not change the status. ferror also catches an earlier failed write; errno may then be 0,
    // which selects the general message. A status other than success is left alone, so the first
    // failure decides the result.
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && status == velkarc::eExitSuccess) {
        velkarc::reportProblem(errno != 0 ? velkarc::describeSystemError("standard output", errno)
                                          : std::string("standard output: write error"));
        status = velkarc::eExitFailure;
    }
    return status;
}
