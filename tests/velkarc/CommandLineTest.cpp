// Help texts, usage errors and the exit statuses of failed operations.
#include "tests/velkarc/ToolRunner.h"

#include <filesystem>

#include <string>
#include <vector>

namespace velkarc_test {
namespace {

// Both help tests loop over this list, so a command that is not added here has neither its line in
// the general help nor its own help checked.
const std::vector<std::string> kCommands = {"tree", "ls",   "cat",  "extract", "create", "add",
                                            "rm",   "mkdir", "cp", "test",    "repack"};

using VelkarcCommandLine = VelkarcTest;

TEST_F(VelkarcCommandLine, GeneralHelpListsEveryCommand)
{
    const RunResult result = velkarc({"--help"});
    // The two spaces before the name and the one after it tie the match to a whole word in an
    // indented line, so "cp" inside a longer word would not count.
    for (const std::string& command : kCommands)
        EXPECT_NE(result.out.find("  " + command + " "), std::string::npos) << command;
}

TEST_F(VelkarcCommandLine, EveryCommandHasItsOwnHelp)
{
    for (const std::string& command : kCommands) {
        for (const char* flag : {"--help", "-h"}) {
            const RunResult result = velkarc({command, flag});
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test: the usage line has to come first in the output.
            EXPECT_EQ(result.out.rfind("Usage: velkarc " + command + " ", 0), 0u) << result.out;
            EXPECT_NE(result.out.find("Exit status"), std::string::npos) << command;
        }
    }
}

TEST_F(VelkarcCommandLine, UsageErrorsExitWithTwo)
{
    const std::string archive = sampleArchive();
    // Wrong words on the command line end with 2, unlike operations that fail, which end with 1.
    // Paths with "." or ".." components belong here, and so does the root as the thing to remove
    // or copy: `cat` of "../a.txt" gives 2, while `cat` of a well-formed name that is absent gives
    // 1. The last case is a name whose byte 0xFF can never occur in UTF-8.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", archive},
        {"tree"},
        {"tree", archive, "extra"},
        {"ls", "-x", archive},
        {"ls", "--long=yes", archive},
        {"ls", "-lx", archive},
        {"ls", "-ll=", archive},
        {"add", archive, path("sample/a.txt"), "--to"},
        {"cat", archive, "../a.txt"},
        {"cat", archive, "docs/./guide.md"},
        {"rm", archive, "/"},
        {"cp", archive, "/", "copy"},
        {"tree", std::string("bad\xff.zip")},
    };
    for (const std::vector<std::string>& args : cases) {
        const RunResult result = velkarc(args, 2);
        EXPECT_FALSE(result.err.empty());
    }
}

TEST_F(VelkarcCommandLine, ShortOptionsGivenTogetherActAsGivenApart)
{
    const std::string archive = sampleArchive();
    const RunResult apart = velkarc({"ls", "-l", "-r", archive});
    // Without this check the comparisons below would also hold if all three runs printed nothing.
    ASSERT_NE(apart.out.find("docs/"), std::string::npos) << apart.out;
    EXPECT_EQ(velkarc({"ls", "-lr", archive}).out, apart.out);
    // Reversed letters and a -q before the command must leave the listing unchanged.
    EXPECT_EQ(velkarc({"-q", "ls", "-rl", archive}).out, apart.out);
}

TEST_F(VelkarcCommandLine, FailuresExitWithOneAndNameTheFileAndReason)
{
    const std::string archive = sampleArchive();
    velk_test::writeFileBytes(path("notzip.zip"), "this is plain text, not an archive\n");
    struct Case
    {
        // The arguments of one run, and the fragments that must all occur in its error output, in
        // any order.
        std::vector<std::string> args;
        std::vector<std::string> inMessage;
    };
    const std::vector<Case> cases = {
        {{"tree", path("missing.zip")}, {path("missing.zip"), "No such file or directory"}},
        {{"test", path("notzip.zip")}, {path("notzip.zip")}},
        {{"ls", path("sample")}, {path("sample"), "directory"}},
        {{"cat", archive, "nothing.txt"}, {archive, "nothing.txt", "not in the archive"}},
        {{"cat", archive, "docs"}, {archive, "docs", "folder"}},
        {{"ls", archive, "nowhere"}, {archive, "nowhere"}},
        {{"add", archive, path("sample/missing.txt")}, {path("sample/missing.txt"), "No such file"}},
        {{"create", path("new.zip"), path("sample/missing.txt")}, {path("sample/missing.txt")}},
    };
    for (const Case& c : cases) {
        const RunResult result = velkarc(c.args, 1);
        EXPECT_EQ(result.err.rfind("velkarc: ", 0), 0u) << result.err;
        for (const std::string& part : c.inMessage)
            EXPECT_NE(result.err.find(part), std::string::npos) << "'" << part << "' not in: " << result.err;
    }
    // A failed create writes nothing.
    EXPECT_FALSE(std::filesystem::exists(path("new.zip")));
}

TEST_F(VelkarcCommandLine, FailedEditLeavesTheArchiveAsItWas)
{
    const std::string archive = sampleArchive();
    // The whole file is compared once at the end, so a write by any of the three failing commands
    // would show.
    const std::string before = velk_test::readFileBytes(archive);
    // rm of paths that are all missing: nothing is saved.
    velkarc({"rm", archive, "no/such/part", "none*"}, 1);
    // Adding a file where a folder of that name is, and the other way round.
    velk_test::writeFileBytes(path("docs"), "a file named like the folder");
    // The entry takes the file's last path component, "docs", which the sample archive already
    // holds as a folder.
    velkarc({"add", archive, path("docs")}, 1);
    // Here a.txt is a part, so it cannot also be the folder that "below" would need as its parent.
    velkarc({"mkdir", archive, "a.txt/below"}, 1);
    EXPECT_EQ(velk_test::readFileBytes(archive), before);
}

TEST_F(VelkarcCommandLine, EntryNamesLongerThanTheFormatHoldsAreRefused)
{
    const std::string archive = sampleArchive();
    const std::string before = velk_test::readFileBytes(archive);
    // A folder entry name is the path plus its trailing delimiter: 65,534 + 1
    // bytes fit, 65,535 + 1 do not.
    const std::string fits(65534, 'f');
    const std::string tooLong(65535, 'l');
    velkarc({"mkdir", archive, fits});
    // The refused name is measured against this state, not against `before`, because the name that
    // fits has been saved by now. The last check shows that this save did change the file;
    // otherwise the equality would prove little.
    const std::string afterFit = velk_test::readFileBytes(archive);
    const RunResult result = velkarc({"mkdir", archive, tooLong}, 1);
    EXPECT_NE(result.err.find("65535"), std::string::npos) << result.err;
    EXPECT_EQ(velk_test::readFileBytes(archive), afterFit);
    EXPECT_NE(afterFit, before);
}

} // namespace
} // namespace velkarc_test
