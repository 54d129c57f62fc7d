// velkarc's manual page renders without a warning and says what the help
// says: every line of `velkarc --help` and of each command's help is in the
// page as groff renders it.
#include "ToolRunner.h"

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velkarc_test {
namespace {

const std::string kManPage = VELKARC_MANPAGE_PATH;

// Text with each run of white space made one space, so that lines filled
// anew compare with the help's lines.
std::string oneSpaced(const std::string& text)
{
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The phrases of a help text that the page must hold: each prose line as it
// is, and of each line of the command and option tables ("  -l, --long   show
// ...") its two columns; headings and the usage line's "Usage: " left out.
std::vector<std::string> helpPhrases(const std::string& help)
{
    static const std::regex tableLine("  (\\S.*?)  +(\\S.*)");
    std::vector<std::string> phrases;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch columns;
        if (line.empty() || line == "Commands:" || line == "Options:")
            continue;
        if (line.starts_with("Usage: "))
            phrases.push_back(line.substr(7));
        else if (std::regex_match(line, columns, tableLine)) {
            phrases.push_back(columns[1]);
            phrases.push_back(columns[2]);
        } else
            phrases.push_back(line);
    }
    return phrases;
}

TEST(VelkarcManPage, RendersWithoutWarnings)
{
    const RunResult lint = runProgram("groff", {"-man", "-ww", "-z", kManPage});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");
}

TEST(VelkarcManPage, SaysWhatTheHelpSays)
{
    const RunResult rendered = runProgram("groff", {"-man", "-Tascii", "-P-cbou", kManPage});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::string page = oneSpaced(rendered.out);

    const RunResult general = runVelkarc({"--help"});
    ASSERT_EQ(general.status, 0);
    std::vector<std::string> helps = {general.out};
    static const std::regex commandLine("  ([a-z]+) +\\S.*");
    std::istringstream lines(general.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch command;
        if (std::regex_match(line, command, commandLine)) {
            const RunResult own = runVelkarc({"help", command[1]});
            ASSERT_EQ(own.status, 0) << command[1];
            helps.push_back(own.out);
        }
    }
    ASSERT_GT(helps.size(), 10u) << "velkarc --help lists no commands:\n" << general.out;

    for (const std::string& help : helps) {
        for (const std::string& phrase : helpPhrases(help))
            EXPECT_NE(page.find(oneSpaced(phrase)), std::string::npos)
                << "velkarc.1 does not say: " << phrase;
    }
}

} // namespace
} // namespace velkarc_test
