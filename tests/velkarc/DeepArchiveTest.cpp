// tree, ls, test and extract on an archive whose one entry lies thousands of
// folders deep: each command follows the tree with a stack of its own, and
// extract refuses what the file system could not give a path.
#include "tests/velkarc/ToolRunner.h"

#include "tests/fixtures/ZipFixture.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDeepLevels = 32000;
const std::string kContent = "bottom";

// "d/d/.../d/" with `levels` folder names.
std::string folderChain(std::size_t levels)
{
    std::string chain;
    for (std::size_t i = 0; i < levels; ++i)
        chain += "d/";
    return chain;
}

class VelkarcDeepArchive : public VelkarcTest
{
protected:
    // An archive holding the one entry deep.txt below `levels` folders named d.
    std::string deepArchive(std::size_t levels)
    {
        velk_test::ZipFixture zip;
        zip.addFile(folderChain(levels) + "deep.txt", kContent);
        const std::string archive = path("deep.zip");
        zip.writeTo(archive);
        return archive;
    }
};

std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(VelkarcDeepArchive, TreeDrawsEveryLevelDownToTheDeepestName)
{
    const std::string archive = deepArchive(kDeepLevels);
    const std::string out = velkarc({"tree", archive}).out;
    // The archive's path, one line per folder, the part, the totals.
    EXPECT_EQ(lineCount(out), kDeepLevels + 3);
    std::string drawnLevel64;
    for (int i = 0; i < 63; ++i)
        drawnLevel64 += "    ";
    EXPECT_NE(out.find("\n" + drawnLevel64 + "└── d/\n(level 65) └── d/\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n(level 32001) └── deep.txt (6 bytes)\n1 part, 32000 folders, 6 bytes\n"));
}

TEST_F(VelkarcDeepArchive, LsAndTestReachTheDeepEntry)
{
    const std::string archive = deepArchive(kDeepLevels);
    const std::string folder = folderChain(kDeepLevels);
    EXPECT_EQ(velkarc({"ls", archive}).out, "d/\n");
    EXPECT_EQ(velkarc({"ls", archive, folder}).out, "deep.txt\n");
    EXPECT_EQ(velkarc({"ls", archive, folder + "deep.txt"}).out, "deep.txt\n");
    // The folder's size in the long listing is the total of its whole subtree.
    // (No directory entry names the folders, so they show no mode or date.)
    EXPECT_EQ(velkarc({"ls", "--long", archive}).out.substr(0, 44), "d?????????  -                             6 ");
    EXPECT_EQ(velkarc({"cat", archive, folder + "deep.txt"}).out, kContent);
    EXPECT_EQ(velkarc({"test", archive}).out, archive + ": OK: 1 part, 32000 folders, 6 bytes\n");
}

TEST_F(VelkarcDeepArchive, ExtractWritesADeepTreeWhosePathsFit)
{
    // 1,500 levels give paths of about 3,000 bytes: deep, but reachable.
    const std::size_t levels = 1500;
    const std::string archive = deepArchive(levels);
    const std::string out = path("out");
    const RunResult result = velkarc({"extract", archive, out});
    EXPECT_EQ(result.out, out + ": extracted 1 part and 1500 folders\n");
    EXPECT_EQ(velk_test::readFileBytes(out + "/" + folderChain(levels) + "deep.txt"), kContent);
}

TEST_F(VelkarcDeepArchive, ExtractRefusesWhatNoPathCouldReachAndStaysInside)
{
    const std::string archive = deepArchive(kDeepLevels);
    const std::string out = path("out");
    const RunResult result = velkarc({"extract", archive, out}, 1);
    EXPECT_NE(result.err.find("refused 'd/d/d/"), std::string::npos) << result.err.substr(0, 200);
    EXPECT_NE(result.err.find("/deep.txt': its path would be longer than the " + std::to_string(PATH_MAX - 1) +
                              " bytes the system lets a path have"),
              std::string::npos);
    EXPECT_TRUE(result.out.starts_with(out + ": extracted 0 parts and ")) << result.out;
    EXPECT_TRUE(result.out.ends_with(" folders; refused 1 name\n")) << result.out;
    // Nothing beside the archive and the target directory.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep.zip", "out", "sample"}));
}

} // namespace
} // namespace velkarc_test
