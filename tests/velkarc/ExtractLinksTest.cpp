// extract --symlinks: a link is made only when its target, followed on disk
// as the system will follow it (through the folders and the links already
// there, those the archive made before it included), stays inside the
// target directory; links are made after every file and folder.
#include "tests/velkarc/ToolRunner.h"

#include "tests/fixtures/ZipFixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

using velk_test::ZipFixture;

// A link entry as Info-ZIP's `zip --symlinks` writes one: its data is the
// target, its mode a link's.
void addLink(ZipFixture& zip, const std::string& name, const std::string& target)
{
    zip.addFile(name, target).externalAttr = 0120777u << 16;
}

std::string repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

bool nothingAt(const std::string& path)
{
    return !fs::exists(fs::symlink_status(path));
}

class VelkarcExtractLinks : public VelkarcTest
{
protected:
    // Extracts `zip` with --symlinks into out/, expecting exit status `expected`.
    RunResult extractLinks(const ZipFixture& zip, int expected)
    {
        const std::string archive = path("links.zip");
        zip.writeTo(archive);
        return velkarc({"extract", "--symlinks", archive, path("out")}, expected);
    }
};

TEST_F(VelkarcExtractLinks, AChainBackToTheTopCannotLeadOut)
{
    // d0/.../d11/s leads back to out/ itself; etc climbs 13 levels from
    // there, which read as text comes back down to out/etc.
    std::string deep = "d0";
    for (int i = 1; i < 12; ++i)
        deep += "/d" + std::to_string(i);
    ZipFixture zip;
    addLink(zip, deep + "/s", repeated("../", 11) + "..");
    const std::string escape = deep + "/s/" + repeated("../", 13) + "etc";
    addLink(zip, "etc", escape);

    const RunResult result = extractLinks(zip, 1);
    EXPECT_NE(result.err.find("refused 'etc': symbolic link to '" + escape + "', outside the directory"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(nothingAt(path("out/etc")));
    // The first link stays inside (it is the directory itself) and is made.
    ASSERT_TRUE(fs::is_symlink(path("out/" + deep + "/s")));
    EXPECT_EQ(fs::canonical(path("out/" + deep + "/s")), fs::canonical(path("out")));
    EXPECT_NE(result.out.find("extracted 1 part and 12 folders; refused 1 name"), std::string::npos) << result.out;
}

TEST_F(VelkarcExtractLinks, TargetsAreJudgedOnDiskNotAsText)
{
    fs::create_directories(path("out"));
    // The user's own link inside out/, leading to out/'s parent.
    fs::create_symlink("..", path("out/up"));
    struct Case
    {
        std::string name;
        std::string target;
        std::string reason; // empty: the link is made
    };
    const std::vector<Case> cases = {
        // A NUL would cut the target short to "..".
        {"nul", std::string("..\0/x", 5), "symbolic link to '..?/x', a target holding a NUL or control byte"},
        {"tab", "a\tb", "symbolic link to 'a?b', a target holding a NUL or control byte"},
        {"absolute", "/etc", "symbolic link to '/etc', outside the directory"},
        {"climbs", "sub/../../x", "symbolic link to 'sub/../../x', outside the directory"},
        {"through-users-link", "up/etc", "symbolic link to 'up/etc', outside the directory"},
        // y is made after x: when x is judged, y is not yet there, and the
        // '..' after it would climb from wherever y leads (out/'s parent).
        {"x", "y/../etc", "symbolic link to 'y/../etc', outside the directory ('..' after 'y', which is no "
                          "directory yet)"},
        {"y", ".", ""},
        // two/y is made before two/x, which is judged through it.
        {"two/y", ".", ""},
        {"two/x", "y/../../etc", "symbolic link to 'y/../../etc', outside the directory"},
        {"two/fine", "y/../two/y", ""},
    };
    ZipFixture zip;
    zip.addDirectory("sub");
    for (const Case& c : cases)
        addLink(zip, c.name, c.target);

    const RunResult result = extractLinks(zip, 1);
    for (const Case& c : cases) {
        if (c.reason.empty()) {
            EXPECT_EQ(fs::read_symlink(path("out/" + c.name)), c.target) << c.name;
            continue;
        }
        EXPECT_NE(result.err.find("refused '" + c.name + "': " + c.reason), std::string::npos)
            << c.name << " in:\n" << result.err;
        EXPECT_TRUE(nothingAt(path("out/" + c.name))) << c.name;
    }
    EXPECT_EQ(fs::canonical(path("out/two/fine")), fs::canonical(path("out/two")));
}

TEST_F(VelkarcExtractLinks, LinksComeLastThroughTheFoldersTheArchiveMakes)
{
    // The links come first in the archive, and `run` climbs through
    // folders that only later entries make; v2/bin keeps its own mode, and
    // `ro` its read-only mode and time though a link is made in it.
    ZipFixture zip;
    addLink(zip, "current", "v2");
    addLink(zip, "run", "current/bin/../bin/tool");
    addLink(zip, "ro/back", "../v2/bin/tool");
    zip.addFile("v2/bin/tool", "tool bytes\n").externalAttr = 0100755u << 16;
    zip.addDirectory("ro").externalAttr = (040555u << 16) | 0x10;

    const RunResult result = extractLinks(zip, 0);
    EXPECT_EQ(result.out, path("out") + ": extracted 4 parts and 3 folders\n");
    EXPECT_EQ(fs::read_symlink(path("out/run")), "current/bin/../bin/tool");
    EXPECT_EQ(velk_test::readFileBytes(path("out/run")), "tool bytes\n");
    EXPECT_EQ(velk_test::readFileBytes(path("out/ro/back")), "tool bytes\n");

    struct stat info;
    const int statResult = ::stat(path("out/ro").c_str(), &info);
    // Writable again, so that the scratch directory can go.
    fs::permissions(path("out/ro"), fs::perms::owner_all);
    ASSERT_EQ(statResult, 0);
    EXPECT_EQ(info.st_mode & 07777, 0555u);
    // The fixture's time.
    EXPECT_EQ(info.st_mtime, localPosixTime(2020, 6, 15, 12, 30, 0));
}

TEST_F(VelkarcExtractLinks, EachLinkIsMadeInItsOwnFolder)
{
    // Links in folders side by side and at several depths, each judged
    // from where it is.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"a/b/x", "f"}, {"a/b/deep/x", "../../c/f"}, {"a/c/x", "f"}, {"a/c/up", "../../d/f"},
        {"d/x", "f"},   {"d/across", "../a/b/f"},    {"x", "d/f"},
    };
    ZipFixture zip;
    for (const auto& [name, target] : links)
        addLink(zip, name, target);
    for (const std::string folder : {"a/b", "a/c", "d"})
        zip.addFile(folder + "/f", "in " + folder);

    extractLinks(zip, 0);
    for (const auto& [name, target] : links) {
        EXPECT_EQ(fs::read_symlink(path("out/" + name)), target) << name;
        const std::string expected = (fs::path(name).parent_path() / target).lexically_normal().parent_path().string();
        EXPECT_EQ(velk_test::readFileBytes(path("out/" + name)), "in " + expected) << name;
    }
}

TEST_F(VelkarcExtractLinks, ALinkReplacesAFileButNeverALinkOrAFolder)
{
    fs::create_directories(path("out/folder"));
    velk_test::writeFileBytes(path("out/file"), "the user's file\n");
    fs::create_symlink("elsewhere", path("out/users-link"));
    ZipFixture zip;
    zip.addFile("target.txt", "target\n");
    addLink(zip, "file", "target.txt");
    addLink(zip, "users-link", "target.txt");
    addLink(zip, "folder", "target.txt");

    const RunResult result = extractLinks(zip, 1);
    EXPECT_EQ(fs::read_symlink(path("out/file")), "target.txt");
    EXPECT_EQ(fs::read_symlink(path("out/users-link")), "elsewhere");
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(path("out/folder"))));
    EXPECT_NE(result.err.find("refused 'users-link': symbolic link in the way"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("could not write 'folder': a directory is in the way"), std::string::npos)
        << result.err;
}

} // namespace
} // namespace velkarc_test
