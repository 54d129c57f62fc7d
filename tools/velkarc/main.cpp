// velkarc: look at and edit ZIP archives through the VelkArchive library.
// Dispatches to the subcommands, shows help and turns failures into exit
// statuses and messages.
#include "Commands.h"
#include "ProcessStart.h"
#include "ToolError.h"

#include <ZipEngine/ZipException.h>

#include <cstdio>
#include <new>

namespace velkarc {

namespace {

const char* const kGeneralNotes =
    "Paths inside an archive use '/' or '\\' between names; names are compared\n"
    "without regard to case. Command lines and names are UTF-8.\n"
    "Exit status: 0 on success, 1 when the archive or an operation failed,\n"
    "2 for a wrong command line.\n";

std::string usageLine(const Command& command)
{
    return "velkarc " + command.name + (command.options.empty() ? "" : " [options]") + " " + command.operands;
}

void printGeneralHelp(std::FILE* to)
{
    std::fprintf(to, "Usage: velkarc COMMAND [options] ARGUMENTS...\n\nCommands:\n");
    for (const Command& command : allCommands())
        std::fprintf(to, "  %-8s %s\n", command.name.c_str(), command.summary.c_str());
    std::fprintf(to, "\n%s\nRun 'velkarc COMMAND --help' for a command's own help.\n", kGeneralNotes);
}

void printCommandHelp(const Command& command)
{
    std::printf("Usage: %s\n\n%s\n", usageLine(command).c_str(), command.summary.c_str());
    if (!command.details.empty())
        std::printf("\n%s\n", command.details.c_str());
    std::printf("\nOptions:\n");
    for (const OptionSpec& option : command.options) {
        std::string names = option.shortName.empty() ? option.longName : option.shortName + ", " + option.longName;
        if (!option.valueName.empty())
            names += " " + option.valueName;
        std::printf("  %-16s %s\n", names.c_str(), option.help.c_str());
    }
    std::printf("  %-16s %s\n\n%s", "-h, --help", "show this help", kGeneralNotes);
}

const Command* findCommand(const std::string& name)
{
    for (const Command& command : allCommands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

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

int runCommand(const Command& command, const std::vector<std::string>& args)
{
    try {
        const Arguments arguments = parseArguments(args, command.options);
        const std::size_t count = arguments.operands.size();
        if (count < command.minOperands)
            throw UsageError("too few arguments");
        if (count > command.maxOperands)
            throw UsageError("too many arguments");
        return command.run(arguments);
    } catch (const UsageError& error) {
        reportProblem(command.name + ": " + error.what());
        std::fprintf(stderr, "Usage: %s\nRun 'velkarc %s --help' for more.\n", usageLine(command).c_str(),
                     command.name.c_str());
        return eExitUsage;
    } catch (const OperationError& error) {
        reportProblem(error.what());
    } catch (const CZipException& error) {
        reportProblem(std::string("archive engine: ") + error.what());
    } catch (const std::bad_alloc&) {
        reportProblem("out of memory");
    }
    return eExitFailure;
}

int runTool(const std::vector<std::string>& args)
{
    if (args.empty()) {
        printGeneralHelp(stderr);
        return eExitUsage;
    }
    const std::string& name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        const Command* command = args.size() > 1 ? findCommand(args[1]) : nullptr;
        if (command)
            printCommandHelp(*command);
        else
            printGeneralHelp(stdout);
        return eExitSuccess;
    }
    const Command* command = findCommand(name);
    if (!command) {
        reportProblem("unknown command '" + name + "'; run 'velkarc --help' for the list");
        return eExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (asksForHelp(rest)) {
        printCommandHelp(*command);
        return eExitSuccess;
    }
    return runCommand(*command, rest);
}

} // namespace

} // namespace velkarc

int main(int argc, char** argv)
{
    int status = velkarc::runTool(velkarc::startProcess(argc, argv));
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        velkarc::reportProblem("standard output: write error");
        status = velkarc::eExitFailure;
    }
    return status;
}
