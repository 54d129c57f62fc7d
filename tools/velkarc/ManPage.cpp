// velkarc_manpage: writes velkarc's manual page (velkarc.1) from the texts
// that `velkarc --help` and each command's --help show, so that the two say
// the same. Run at build time: velkarc_manpage OUTPUT.
#include "tools/velkarc/Commands.h"
#include "tools/velkarc/HelpText.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velkarc {
namespace {

// Text as roff shows it as typed: backslashes and minus signs escaped, and a
// line that would start with a control character made plain.
std::string roffText(std::string_view text)
{
    std::string result;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\''))
            result += "\\&";
        if (c == '\\')
            result += "\\e";
        else if (c == '-')
            result += "\\-";
        else
            result += c;
        lineStart = c == '\n';
    }
    return result;
}

// Each paragraph of `text` (paragraphs are parted by empty lines) as a roff
// paragraph; roff fills the lines again.
std::string roffParagraphs(const std::string& text)
{
    std::string result;
    std::istringstream lines(text);
    bool inParagraph = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            inParagraph = false;
            continue;
        }
        if (!inParagraph)
            result += ".PP\n";
        inParagraph = true;
        result += roffText(line) + "\n";
    }
    return result;
}

// One option as a tagged paragraph: "-l, --long FOLDER" and its help.
std::string roffOption(const OptionSpec& option)
{
    std::string tag = "\\fB" + roffText(option.longName) + "\\fR";
    if (!option.shortName.empty())
        tag = "\\fB" + roffText(option.shortName) + "\\fR, " + tag;
    if (!option.valueName.empty())
        tag += " \\fI" + roffText(option.valueName) + "\\fR";
    return ".TP\n" + tag + "\n" + roffText(option.help) + "\n";
}

std::string manPage()
{
    std::string page = ".TH VELKARC 1 \"\" \"VelkArchive " VELKARC_LIBRARY_VERSION "\" \"User Commands\"\n";
    // Options and paths are easier to find and to copy when no line break
    // splits them.
    page += ".nh\n.ad l\n";
    page += ".SH NAME\nvelkarc \\- look at and edit ZIP archives through the VelkArchive library\n";
    page += ".SH SYNOPSIS\n\\fBvelkarc\\fR \\fICOMMAND\\fR [options] \\fIARGUMENTS\\fR...\n.br\n"
            "\\fBvelkarc help\\fR \\fICOMMAND\\fR\n";
    page += ".SH DESCRIPTION\n" + roffParagraphs(kGeneralNotes + std::string("\n") + kMoreHelp);
    page += ".SH OPTIONS\n";
    for (const OptionSpec& option : commonOptions())
        page += roffOption(option);
    page += roffOption(helpOption()) + roffOption(versionOption());
    page += ".SH COMMANDS\n";
    for (const Command& command : allCommands()) {
        page += ".SS \"" + roffText(usageLine(command)) + "\"\n";
        page += roffParagraphs(std::string(command.summary) + "\n\n" + commandDetails(command));
        for (const OptionSpec& option : command.options)
            page += roffOption(option);
    }
    page += ".SH EXIT STATUS\n" + roffParagraphs(kExitStatusNotes);
    page += ".SH SEE ALSO\n.BR zip (1),\n.BR unzip (1),\n.BR bsdtar (1)\n";
    return page;
}

} // namespace
} // namespace velkarc

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velkarc_manpage OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << velkarc::manPage();
    out.close();
    if (!out) {
        std::fprintf(stderr, "velkarc_manpage: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
