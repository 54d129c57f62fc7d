// The README shows the host program, the tool's help and a session with the
// tool as they are: the program quoted is the one scripts/install-check.sh
// builds and runs, the help quoted is what the tool prints, and each command
// of the session prints what the README shows below it.
#include "tests/velkarc/ToolRunner.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace velkarc_test {
namespace {

const std::string kSource = VELK_SOURCE_DIR;

TEST(VelkarcReadme, QuotesTheHostProgramThatIsBuiltAndRun)
{
    const std::string readme = velk_test::readFileBytes(kSource + "/README.md");
    const std::string program = velk_test::readFileBytes(kSource + "/examples/readme_host/main.cpp");
    EXPECT_NE(readme.find("```cpp\n" + program + "```\n"), std::string::npos)
        << "README.md does not quote examples/readme_host/main.cpp as it is";
}

TEST(VelkarcReadme, QuotesTheToolsHelp)
{
    const std::string readme = velk_test::readFileBytes(kSource + "/README.md");
    const RunResult help = runVelkarc({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(readme.find("```text\n$ velkarc --help\n" + help.out + "```\n"), std::string::npos)
        << "README.md does not quote 'velkarc --help' as it is:\n"
        << help.out;
}

// One command of the README's session and the lines shown below it.
struct SessionStep
{
    std::string command;
    std::string output;
};

// The README's one ```console block: each line "$ COMMAND", then what it
// prints (standard output and error).
std::vector<SessionStep> readmeSession(const std::string& readme)
{
    const std::string opening = "```console\n";
    const std::size_t start = readme.find(opening);
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("```\n", start + opening.size());
    std::istringstream block(readme.substr(start + opening.size(), end - start - opening.size()));
    std::vector<SessionStep> steps;
    for (std::string line; std::getline(block, line);) {
        if (line.starts_with("$ "))
            steps.push_back({line.substr(2), ""});
        else if (!steps.empty())
            steps.back().output += line + "\n";
    }
    return steps;
}

TEST(VelkarcReadme, SessionPrintsWhatItShows)
{
    const std::vector<SessionStep> steps = readmeSession(velk_test::readFileBytes(kSource + "/README.md"));
    ASSERT_GE(steps.size(), 2u) << "README.md has no ```console block of '$ ' commands";

    // The commands run one after the other in a scratch folder, as typed into
    // a shell there, with the velkarc under test first on the PATH.
    velk_test::TempDir dir;
    const std::string toolDir = std::filesystem::path(velkarcPath()).parent_path().string();
    const std::string prelude = "cd '" + dir.path() + "' && PATH='" + toolDir + "':\"$PATH\" && umask 022 && ";
    for (const SessionStep& step : steps) {
        const RunResult run = runProgram("sh", {"-c", prelude + "{ " + step.command + "\n} 2>&1"});
        EXPECT_EQ(run.status, 0) << "$ " << step.command << "\n" << run.out << run.err;
        EXPECT_EQ(run.out, step.output) << "README.md shows other output for: $ " << step.command;
    }
}

} // namespace
} // namespace velkarc_test
