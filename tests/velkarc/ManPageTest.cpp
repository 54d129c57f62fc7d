// velkarc's manual page renders without a warning and says what the help
// says: every line of `velkarc --help` and of each command's help is in the
// page as groff renders it.
#include "tests/velkarc/ToolRunner.h"

#include <optional>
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
    std::string result;
    bool inSpace = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space)
            result += c;
        else if (!inSpace)
            result += ' ';
        inSpace = space;
    }
    return result;
}

// The two columns of a table line of the help, "  -l, --long   show ...":
// two spaces, the names, two spaces or more, the text.
struct TableLine
{
    std::string names;
    std::string text;
};

std::optional<TableLine> tableLine(const std::string& line)
{
    if (!line.starts_with("  ") || line.size() < 3 || line[2] == ' ')
        return std::nullopt;
    const std::size_t gap = line.find("  ", 2);
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (gap == std::string::npos || text == std::string::npos)
        return std::nullopt;
    return TableLine{line.substr(2, gap - 2), line.substr(text)};
}

// The phrases of a help text that the page must hold: each prose line as it
// is, and both columns of each line of the command and option tables;
// headings and the usage line's "Usage: " left out.
std::vector<std::string> helpPhrases(const std::string& help)
{
    std::vector<std::string> phrases;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "Commands:" || line == "Options:")
            continue;
        if (line.starts_with("Usage: ")) {
            phrases.push_back(line.substr(7));
        } else if (const std::optional<TableLine> columns = tableLine(line)) {
            phrases.push_back(columns->names);
            phrases.push_back(columns->text);
        } else {
            phrases.push_back(line);
        }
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
    // Each command of the help's command table, and its own help.
    const std::size_t table = general.out.find("Commands:\n");
    ASSERT_NE(table, std::string::npos) << general.out;
    std::istringstream lines(general.out.substr(table + 10));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const std::optional<TableLine> command = tableLine(line);
        ASSERT_TRUE(command) << line;
        const RunResult own = runVelkarc({"help", command->names});
        ASSERT_EQ(own.status, 0) << command->names;
        helps.push_back(own.out);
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
