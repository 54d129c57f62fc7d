// tree, ls, cat and test on small archives.
#include "ToolRunner.h"

#include <ZipFixture.h>

#include <cstdio>

namespace velkarc_test {
namespace {

using VelkarcInspect = VelkarcTest;

std::string crcText(const std::string& bytes)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", velk_test::ZipFixture::crc32(bytes));
    return text;
}

TEST_F(VelkarcInspect, TreeShowsFoldersThenPartsWithSizesAndTotals)
{
    const std::string archive = sampleArchive();
    // Folders first, each by name.
    const std::string expected = archive + "\n"
                                           "├── docs/\n"
                                           "│   ├── deep/\n"
                                           "│   │   └── x.bin (3 bytes)\n"
                                           "│   └── guide.md (17 bytes)\n"
                                           "├── empty/\n"
                                           "└── a.txt (5 bytes)\n"
                                           "3 parts, 3 folders, 25 bytes\n";
    EXPECT_EQ(velkarc({"tree", archive}).out, expected);
}

TEST_F(VelkarcInspect, LsListsOneFolder)
{
    const std::string archive = sampleArchive();
    EXPECT_EQ(velkarc({"ls", archive}).out, "docs/\nempty/\na.txt\n");
    EXPECT_EQ(velkarc({"ls", archive, "docs"}).out, "deep/\nguide.md\n");
    EXPECT_EQ(velkarc({"ls", archive, "DOCS\\Deep"}).out, "x.bin\n");
    EXPECT_EQ(velkarc({"ls", archive, "empty/"}).out, "");
}

TEST_F(VelkarcInspect, LsLongShowsKindSizeAndCrc)
{
    const std::string archive = sampleArchive();
    const std::string guide = "# Guide\nRead me.\n";
    char expected[256];
    std::snprintf(expected, sizeof expected, "d %14d %8s  deep/\n- %14d %8s  guide.md\n", 3, "-", 17,
                  crcText(guide).c_str());
    EXPECT_EQ(velkarc({"ls", "-l", archive, "docs"}).out, expected);
    EXPECT_EQ(velkarc({"ls", archive, "--long", "a.txt"}).out.substr(0, 1), "-");
}

TEST_F(VelkarcInspect, CatWritesPartBytesWhateverTheDelimiterOrCase)
{
    const std::string archive = sampleArchive();
    EXPECT_EQ(velkarc({"cat", archive, "docs/guide.md"}).out, "# Guide\nRead me.\n");
    EXPECT_EQ(velkarc({"cat", archive, "Docs\\GUIDE.md"}).out, "# Guide\nRead me.\n");
    EXPECT_EQ(velkarc({"cat", archive, "docs/deep/x.bin", "a.txt"}).out, std::string("\x00\x01\x02hello", 8));
}

TEST_F(VelkarcInspect, CatReadsArchivesWrittenByOtherTools)
{
    const std::string archive = path("python.zip");
    const RunResult made = runPython("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    z.writestr('dir/text.txt', 'line\\n' * 1000)\n",
                                     {archive});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "line\n";
    EXPECT_EQ(velkarc({"cat", archive, "dir/text.txt"}).out, expected);
}

TEST_F(VelkarcInspect, TestReportsTotalsOfAGoodArchive)
{
    const std::string archive = sampleArchive();
    EXPECT_EQ(velkarc({"test", archive}).out, archive + ": OK: 3 parts, 3 folders, 25 bytes\n");
}

TEST_F(VelkarcInspect, TestNamesTheFaultyEntryAndTheCause)
{
    velk_test::ZipFixture zip;
    zip.addFile("good.txt", "fine");
    zip.addFile("dir/bad.txt", "these bytes do not match the recorded CRC-32", 8).crc = 0x12345678;
    const std::string archive = path("bad.zip");
    zip.writeTo(archive);

    const RunResult result = velkarc({"test", archive}, 1);
    EXPECT_NE(result.err.find(archive), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("entry 'dir/bad.txt'"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("CRC"), std::string::npos) << result.err;
    // Every command that opens the archive says the same.
    EXPECT_NE(velkarc({"tree", archive}, 1).err.find("entry 'dir/bad.txt'"), std::string::npos);
}

} // namespace
} // namespace velkarc_test
