// tree, ls, cat and test on small archives.
#include "tests/velkarc/ToolRunner.h"

#include "tests/fixtures/ZipFixture.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace velkarc_test {
namespace {

struct VelkarcInspect : VelkarcTest
{
    // The archive `file` that Python's zipfile makes of entries under
    // `names` (a Python list, names may repeat): each holds its own name, a
    // directory entry nothing.
    std::string archiveOfNames(const std::string& file, const std::string& names)
    {
        const std::string archive = path(file);
        const RunResult made = runPython("import sys, warnings, zipfile\n"
                                         "warnings.simplefilter('ignore')\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                         "    for name in " + names + ":\n"
                                         "        z.writestr(name, '' if name.endswith('/') else name)\n",
                                         {archive});
        EXPECT_EQ(made.status, 0) << made.err;
        return archive;
    }
};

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
    EXPECT_EQ(velkarc({"ls", archive, "docs\\deep"}).out, "x.bin\n");
    EXPECT_EQ(velkarc({"ls", archive, "empty/"}).out, "");
}

// The words of a line, split at runs of spaces.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// A disk file's permissions and modification time as `ls -l` shows them.
std::pair<std::string, std::string> diskDetails(const std::string& file)
{
    struct stat info;
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    std::string permissions = "rwxrwxrwx";
    for (std::size_t i = 0; i < permissions.size(); ++i) {
        if ((info.st_mode & (0400u >> i)) == 0)
            permissions[i] = '-';
    }
    char date[32];
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    return {permissions, date};
}

TEST_F(VelkarcInspect, LsRecursiveListsEveryNodeInTreeOrder)
{
    // In each folder its folders, then its parts, by name ignoring case,
    // then in the order the entries bring them; each folder followed by
    // what lies in it. Folders only implied, empty names, a leading
    // delimiter and parts of one name included.
    const std::string archive = archiveOfNames("order.zip", "['x/y/z/f.txt', 'x/y/', 'X/', 'x/Y/g', 'a//b.txt', '/lead.txt', "
                                                            "'top.txt', 'top.txt', 'B.txt', 'b/', 'b/c', 'e/']");
    const std::string expected = "/\n/lead.txt\na/\na//\na//b.txt\nb/\nb/c\ne/\nx/\nx/y/\nx/y/z/\nx/y/z/f.txt\n"
                                 "x/Y/\nx/Y/g\nX/\nB.txt\ntop.txt\ntop.txt\n";
    EXPECT_EQ(velkarc({"ls", "-r", archive}).out, expected);
    // Listed from the tree, as for a folder operand: the same.
    EXPECT_EQ(velkarc({"ls", "-r", archive, ""}).out, expected);
}

TEST_F(VelkarcInspect, LsLongShowsModeDateSizesMethodAndCrc)
{
    const std::string archive = sampleArchive();
    const std::string out = velkarc({"ls", "-l", archive, "docs"}).out;
    const std::size_t newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos) << out;
    const std::vector<std::string> folder = wordsOf(out.substr(0, newline));
    const std::vector<std::string> part = wordsOf(out.substr(newline + 1));

    // kind and mode, date, time, size, compressed size, method, CRC, name
    const auto [folderMode, folderDate] = diskDetails(path("sample/docs/deep"));
    ASSERT_EQ(folder.size(), 8u) << out;
    EXPECT_EQ(folder[0], "d" + folderMode);
    EXPECT_EQ(folder[1] + " " + folder[2], folderDate);
    EXPECT_EQ(folder[3], "3");
    EXPECT_EQ(folder[4] + folder[5] + folder[6], "---");
    EXPECT_EQ(folder[7], "deep/");

    const auto [partMode, partDate] = diskDetails(path("sample/docs/guide.md"));
    ASSERT_EQ(part.size(), 8u) << out;
    EXPECT_EQ(part[0], "-" + partMode);
    EXPECT_EQ(part[1] + " " + part[2], partDate);
    EXPECT_EQ(part[3], "17");
    EXPECT_TRUE((part[5] == "stored" && part[4] == "17") || part[5] == "deflate") << out;
    EXPECT_EQ(part[6], crcText("# Guide\nRead me.\n"));
    EXPECT_EQ(part[7], "guide.md");
}

TEST_F(VelkarcInspect, CatWritesPartBytesWhateverTheDelimiter)
{
    const std::string archive = sampleArchive();
    EXPECT_EQ(velkarc({"cat", archive, "docs/guide.md"}).out, "# Guide\nRead me.\n");
    EXPECT_EQ(velkarc({"cat", archive, "docs\\guide.md"}).out, "# Guide\nRead me.\n");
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

TEST_F(VelkarcInspect, CatFindsTheExactNameAmongLookAlikes)
{
    // Names that differ only in case, a part beside a folder of its name,
    // a directory entry of a part's name, and two parts of one name.
    const std::string archive = path("alike.zip");
    const RunResult made = runPython("import sys, warnings, zipfile\n"
                                     "warnings.simplefilter('ignore')\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    z.writestr('Read.txt', 'upper')\n"
                                     "    z.writestr('read.txt', 'lower')\n"
                                     "    z.writestr('a', 'part a')\n"
                                     "    z.writestr('a/b', 'part b')\n"
                                     "    z.writestr('c/', '')\n"
                                     "    z.writestr('c', 'part c')\n"
                                     "    z.writestr('twice', 'first')\n"
                                     "    z.writestr('twice', 'second')\n",
                                     {archive});
    ASSERT_EQ(made.status, 0) << made.err;
    const struct
    {
        const char* operand;
        const char* out;
    } cases[] = {{"Read.txt", "upper"}, {"read.txt", "lower"}, {"a", "part a"},   {"a/b", "part b"},
                 {"c", "part c"},       {"twice", "first"}};
    for (const auto& one : cases)
        EXPECT_EQ(velkarc({"cat", archive, one.operand}).out, one.out) << one.operand;
    const RunResult missing = velkarc({"cat", archive, "READ.TXT", "c/"}, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("READ.TXT"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("'c/' is a folder, not a part"), std::string::npos) << missing.err;
}

TEST_F(VelkarcInspect, TestReportsTotalsOfAGoodArchive)
{
    const std::string archive = sampleArchive();
    EXPECT_EQ(velkarc({"test", archive}).out, archive + ": OK: 3 parts, 3 folders, 25 bytes\n");
}

TEST_F(VelkarcInspect, TestCountsTheFoldersAndPartsTheTreeHolds)
{
    // Folders only implied, named by directory entries (twice, in two
    // cases, at the root), empty names between doubled delimiters, a
    // leading delimiter, parts of one name.
    const std::string archive = archiveOfNames("folders.zip", "['x/y/z/f.txt', 'x/y/', 'x/y/', 'X/', 'x/Y/g', 'a//b.txt', "
                                                              "'a//', '/lead.txt', '/', 'top.txt', 'top.txt', 'e/']");
    const std::string tree = velkarc({"tree", archive}).out;
    const std::string treeTotals = tree.substr(tree.rfind('\n', tree.size() - 2) + 1);
    const RunResult test = velkarc({"test", archive});
    EXPECT_EQ(test.out, archive + ": OK: " + treeTotals);
    EXPECT_EQ(treeTotals, "6 parts, 9 folders, 47 bytes\n");
}

TEST_F(VelkarcInspect, TestNotesWhatAPackageLeavesOutInArchiveOrder)
{
    // Of parts equal ignoring case a package keeps the first, of directory
    // entries the last; each note comes when a reading in archive order
    // finds the entry left out, the parts' first.
    const std::string archive = archiveOfNames("twins.zip", "['A.txt', 'b.txt', 'a.txt', 'B.txt', 'A.TXT', "
                                                            "'D/', 'e/', 'd/', 'E/', 'D/']");
    const std::string note = "velkarc: " + archive + ": note: a package opened from it would leave out ";
    const auto part = [&](const char* name, const char* kept) {
        return note + "'" + name + "' (its name equals '" + kept + "' ignoring case; that one is kept)\n";
    };
    const auto folder = [&](const char* name, const char* kept) {
        return note + "the directory entry '" + name + "' (the folder '" + kept + "' again, ignoring case)\n";
    };
    const RunResult test = velkarc({"test", archive});
    EXPECT_EQ(test.err, part("a.txt", "A.txt") + part("B.txt", "b.txt") + part("A.TXT", "A.txt") +
                            folder("D/", "D/") + folder("e/", "E/") + folder("d/", "D/"));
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
    EXPECT_NE(result.out.find(archive + ": FAILED: 1 entry of 2 did not read"), std::string::npos) << result.out;

    // The directory is sound, so the listings show every entry; reading
    // names the faulty one and gives the others.
    EXPECT_EQ(velkarc({"ls", "-r", archive}).out, "dir/\ndir/bad.txt\ngood.txt\n");
    const RunResult cat = velkarc({"cat", archive, "dir/bad.txt", "good.txt"}, 1);
    EXPECT_TRUE(cat.out.ends_with("fine")) << cat.out;
    EXPECT_NE(cat.err.find("entry 'dir/bad.txt': CRC-32 mismatch"), std::string::npos) << cat.err;
    const RunResult extract = velkarc({"extract", archive, path("out")}, 1);
    EXPECT_NE(extract.err.find("'dir/bad.txt': entry 'dir/bad.txt': CRC-32 mismatch"), std::string::npos)
        << extract.err;
    EXPECT_EQ(velk_test::readFileBytes(path("out/good.txt")), "fine");
    EXPECT_FALSE(std::filesystem::exists(path("out/dir/bad.txt"))) << "a copy that failed stays behind";
}

} // namespace
} // namespace velkarc_test
