// The README shows the host program and the tool's help as they are: the
// program quoted is the one scripts/install-check.sh builds and runs, and the
// help quoted is what the tool prints.
#include "ToolRunner.h"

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

} // namespace
} // namespace velkarc_test
