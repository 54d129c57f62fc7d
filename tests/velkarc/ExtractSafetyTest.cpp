// extract: what an archive holds comes out below the target directory, and
// names that would reach outside it are refused and reported.
#include "tests/velkarc/ToolRunner.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

using VelkarcExtract = VelkarcTest;

// Writes an archive with Python's zipfile, one stored entry per name, each
// holding "owned by <name>".
void writeArchive(const std::string& archive, const std::vector<std::string>& names)
{
    // The archive becomes sys.argv[1] and the names sys.argv[2:]. As arguments they need no
    // quoting inside the script, which matters for names with backslashes.
    std::vector<std::string> args = {archive};
    args.insert(args.end(), names.begin(), names.end());
    // ZipInfo is given the name directly and keeps '..' and a leading '/', which the hostile names
    // depend on; adding a file from disk with ZipFile.write would strip the leading '/'.
    const RunResult made = runPython("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    for name in sys.argv[2:]:\n"
                                     "        z.writestr(zipfile.ZipInfo(name), 'owned by ' + name)\n",
                                     args);
    // This ends only the helper when Python fails; the calling test goes on without a usable
    // archive.
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST_F(VelkarcExtract, ExtractsEverythingBelowTheDirectory)
{
    const std::string archive = sampleArchive();
    const std::string out = path("out");
    const RunResult result = velkarc({"extract", archive, out});
    // The three folders are docs, docs/deep and empty.
    EXPECT_EQ(result.out, out + ": extracted 3 parts and 3 folders\n");
    EXPECT_EQ(velk_test::readFileBytes(out + "/a.txt"), "hello");
    EXPECT_EQ(velk_test::readFileBytes(out + "/docs/guide.md"), "# Guide\nRead me.\n");
    // The length is given because the data starts with a NUL, at which a plain literal would end.
    EXPECT_EQ(velk_test::readFileBytes(out + "/docs/deep/x.bin"), std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(fs::is_directory(out + "/empty"));
}

TEST_F(VelkarcExtract, ExtractsOnlyTheNamedPathsAtTheirPlaces)
{
    const std::string archive = sampleArchive();
    const std::string out = path("out");
    // A folder operand brings what lies in it, and each file keeps its whole path: x.bin comes out
    // in docs/deep, not at the top of out.
    velkarc({"extract", archive, out, "docs/deep", "a.txt"});
    EXPECT_EQ(velk_test::readFileBytes(out + "/docs/deep/x.bin"), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(velk_test::readFileBytes(out + "/a.txt"), "hello");
    EXPECT_FALSE(fs::exists(out + "/docs/guide.md"));
    EXPECT_FALSE(fs::exists(out + "/empty"));
    // An operand that matches nothing in the archive makes the run exit with 1.
    velkarc({"extract", archive, out, "no/such/thing"}, 1);
}

TEST_F(VelkarcExtract, RefusesNamesThatLeaveTheDirectory)
{
    // The target lies two levels below the scratch directory, so that
    // "..\..\" would land in the scratch directory itself.
    const std::string out = path("one/two");
    // The scratch directory's own name goes into the absolute path, so that the file looked for at
    // the root is unlikely to be there for another reason.
    const std::string unique = fs::path(m_dir.path()).filename().string();
    const std::string absolute = "/" + unique + "-abs";
    // Climbing with backslashes, an absolute path, a drive letter in either case, and a path that
    // first goes down: inner/../../up.txt comes to ../up.txt, one level above the target.
    const std::vector<std::string> hostile = {"..\\..\\escaped", absolute, "C:\\drive.txt", "d:/lower.txt",
                                              "inner/../../up.txt"};
    std::vector<std::string> names = hostile;
    // The good name comes last, so finding it on disk also shows that the refusals before it did
    // not stop the run.
    names.push_back("ok.txt");
    const std::string archive = path("hostile.zip");
    writeArchive(archive, names);

    const RunResult result = velkarc({"extract", archive, out}, 1);
    // The messages show names with '/' for each backslash, so the expected spellings differ from
    // the hostile list in two places.
    for (const std::string& refused : std::vector<std::string>{"../../escaped", absolute, "C:/drive.txt",
                                                                "d:/lower.txt", "inner/../../up.txt"}) {
        EXPECT_NE(result.err.find("refused '" + refused + "'"), std::string::npos)
            << refused << " in:\n" << result.err;
    }
    EXPECT_NE(result.out.find("refused 5 names"), std::string::npos) << result.out;
    EXPECT_EQ(velk_test::readFileBytes(out + "/ok.txt"), "owned by ok.txt");
    // From one/two, ../../escaped leads to the scratch directory and inner/../../up.txt to
    // one/up.txt.
    EXPECT_FALSE(fs::exists(path("escaped")));
    EXPECT_FALSE(fs::exists(path("one/up.txt")));
    EXPECT_FALSE(fs::exists(absolute));
    // Below the target only ok.txt and the harmless folder "inner" were written.
    std::vector<std::string> written;
    // The walk starts at one, the target's parent, so a file written a level too high would show
    // up too. The starting directory itself is not listed, but the target is.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path("one")))
        written.push_back(entry.path().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{out, out + "/inner", out + "/ok.txt"}));
}

// Four entries meet four situations: a path through a linked folder, a name that is itself a link,
// a name that is a hard link, and a free name. Links are refused and reported, and the other two
// entries still come out.
TEST_F(VelkarcExtract, DoesNotFollowSymbolicLinksInsideTheDirectory)
{
    const std::string out = path("out");
    const std::string outside = path("outside");
    fs::create_directories(out);
    fs::create_directories(outside);
    velk_test::writeFileBytes(outside + "/target.txt", "original");
    velk_test::writeFileBytes(outside + "/shared.txt", "shared");
    fs::create_directory_symlink(outside, out + "/link");
    fs::create_symlink(outside + "/target.txt", out + "/file.txt");
    // A hard link is replaced, not written through.
    ASSERT_EQ(::link((outside + "/shared.txt").c_str(), (out + "/hard.txt").c_str()), 0);

    const std::string archive = path("links.zip");
    writeArchive(archive, {"link/evil.txt", "file.txt", "hard.txt", "plain.txt"});
    // Two refusals are enough for exit status 1, though the other entries are extracted.
    const RunResult result = velkarc({"extract", archive, out}, 1);
    EXPECT_NE(result.err.find("refused 'link/evil.txt': symbolic link"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("refused 'file.txt': symbolic link"), std::string::npos) << result.err;

    EXPECT_FALSE(fs::exists(outside + "/evil.txt"));
    EXPECT_EQ(velk_test::readFileBytes(outside + "/target.txt"), "original");
    // Both hard-linked names started as one file. After extraction shared.txt has its old bytes
    // and hard.txt the new ones, so the name was given a new file and the shared one was not
    // written to.
    EXPECT_EQ(velk_test::readFileBytes(outside + "/shared.txt"), "shared");
    EXPECT_EQ(velk_test::readFileBytes(out + "/hard.txt"), "owned by hard.txt");
    EXPECT_EQ(velk_test::readFileBytes(out + "/plain.txt"), "owned by plain.txt");
    // is_symlink looks at the link and not at what it leads to, so this shows that the refused
    // entries did not replace the links either.
    EXPECT_TRUE(fs::is_symlink(out + "/link"));
    EXPECT_TRUE(fs::is_symlink(out + "/file.txt"));
}

} // namespace
} // namespace velkarc_test
