// create, add, rm, mkdir, cp and repack, each checked with velkarc itself and
// with other readers (Info-ZIP unzip, Python's zipfile).
#include "tests/velkarc/ToolRunner.h"

#include <filesystem>

namespace velkarc_test {
namespace {

namespace fs = std::filesystem;

using VelkarcEdit = VelkarcTest;
using Names = std::vector<std::string>;

TEST_F(VelkarcEdit, CreateWritesEachDirectoryBeforeWhatItHoldsThatOtherReadersAccept)
{
    const std::string archive = sampleArchive();
    // The order matters as well as the names: docs/ stands before docs/deep/, and that before
    // x.bin. The folder empty/ holds nothing, so only an entry of its own can preserve it.
    EXPECT_EQ(entryNames(archive),
              (Names{"a.txt", "docs/", "docs/deep/", "docs/deep/x.bin", "docs/guide.md", "empty/"}));
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcEdit, CreateWithDotAddsADirectorysContents)
{
    const std::string archive = path("contents.zip");
    velkarc({"create", archive, path("sample/.")});
    // The names carry no "sample/" in front, since the trailing "." stands for the directory's
    // contents. `ls` shows folders ahead of parts, which puts a.txt last here.
    EXPECT_EQ(velkarc({"ls", archive}).out, "docs/\nempty/\na.txt\n");
}

TEST_F(VelkarcEdit, CreateReplacesAnExistingArchive)
{
    const std::string archive = sampleArchive();
    velkarc({"create", archive, path("sample/a.txt")});
    // Had the new file been merged into the old archive, docs/ and empty/ would still be listed.
    EXPECT_EQ(entryNames(archive), (Names{"a.txt"}));
}

TEST_F(VelkarcEdit, AddPutsFilesIntoAFolderMadeOnTheWay)
{
    const std::string archive = sampleArchive();
    velk_test::writeFileBytes(path("new.txt"), "new bytes");
    const RunResult result = velkarc({"add", archive, path("new.txt"), "--to", "more/inner"});
    // The sample has 3 parts of 5 + 17 + 3 = 25 bytes and 3 folders (docs, docs/deep, empty). The
    // 9 bytes of new.txt bring that to 34, and the missing folders more and more/inner are made
    // and counted too.
    EXPECT_EQ(result.out, archive + ": saved: 4 parts, 5 folders, 34 bytes\n");
    EXPECT_EQ(velkarc({"cat", archive, "more/inner/new.txt"}).out, "new bytes");
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcEdit, AddReplacesThePartOfTheSameNameButNotOneInAnotherCase)
{
    const std::string archive = sampleArchive();
    fs::create_directories(path("update"));
    // Only the last component of a file's path becomes its entry name, so update/a.txt lands on
    // the existing a.txt and no folder update appears.
    velk_test::writeFileBytes(path("update/a.txt"), "replaced");
    velk_test::writeFileBytes(path("A.TXT"), "another file");
    velkarc({"add", archive, path("update/a.txt")});
    EXPECT_EQ(velkarc({"cat", archive, "a.txt"}).out, "replaced");
    // A name in another case is another entry, as in every ZIP tool.
    velkarc({"add", archive, path("A.TXT")});
    EXPECT_EQ(velkarc({"cat", archive, "a.txt"}).out, "replaced");
    // The replaced a.txt keeps its place at the front, and the new entry goes to the end.
    EXPECT_EQ(entryNames(archive),
              (Names{"a.txt", "docs/", "docs/deep/", "docs/deep/x.bin", "docs/guide.md", "empty/", "A.TXT"}));
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcEdit, AddSkipsTheArchiveItselfAndSymbolicLinkLoops)
{
    // The archive lies inside the directory added to it below, so the walk meets the very file
    // being edited.
    const std::string archive = path("sample/self.zip");
    velkarc({"create", archive, path("sample/a.txt")});
    // The target is relative to the link's own directory, so loop leads back to sample. Following
    // it would go on through docs/loop/docs/loop without end.
    std::filesystem::create_directory_symlink("..", path("sample/docs/loop"));
    const RunResult result = velkarc({"add", archive, path("sample/.")});
    // The messages repeat the path as the walk built it, with the "." from the command line still
    // in it.
    EXPECT_NE(result.err.find("skipping " + path("sample/./self.zip")), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("skipping " + path("sample/./docs/loop")), std::string::npos) << result.err;
    // a.txt was in the archive before the add and is listed once: it was replaced, not added a
    // second time.
    EXPECT_EQ(entryNames(archive), (Names{"a.txt", "docs/", "docs/deep/", "docs/deep/x.bin", "docs/guide.md",
                                          "empty/"}));
}

TEST_F(VelkarcEdit, RmRemovesPartsAndWholeFolders)
{
    const std::string archive = sampleArchive();
    // Names are exact: DOCS/ is not docs/.
    velkarc({"rm", archive, "DOCS/deep/"}, 1);
    // A folder can be named with its trailing slash, as here, or without it, as in the next `rm`.
    // Removing it takes its contents along: docs/deep/x.bin goes with docs/deep/.
    velkarc({"rm", archive, "a.txt", "docs/deep/"});
    // The other entries stay in their order.
    EXPECT_EQ(entryNames(archive), (Names{"docs/", "docs/guide.md", "empty/"}));
    velkarc({"rm", archive, "docs"});
    EXPECT_EQ(entryNames(archive), (Names{"empty/"}));
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcEdit, MkdirMakesNestedFoldersThatSurviveSaving)
{
    const std::string archive = sampleArchive();
    // The C++ literal holds a single backslash, which the command takes as a separator: the
    // listing of docs below shows a folder new/, not a root entry with a backslash in its name.
    velkarc({"mkdir", archive, "x/y/z", "docs\\new"});
    EXPECT_EQ(velkarc({"ls", archive, "x/y"}).out, "z/\n");
    EXPECT_EQ(velkarc({"ls", archive, "docs"}).out, "deep/\nnew/\nguide.md\n");
    // An existing folder is no error.
    velkarc({"mkdir", archive, "x/y"});
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcEdit, CpCopiesPartsAndFolders)
{
    const std::string archive = sampleArchive();
    // The destination decides the copy's name. b.txt does not exist, so it becomes the new name;
    // empty is an existing folder, so the copy goes inside as empty/a.txt. The trailing slash
    // makes copy/ a folder to be created, giving copy/docs, whereas renamed, without a slash,
    // becomes the copied folder itself.
    velkarc({"cp", archive, "a.txt", "b.txt"});
    velkarc({"cp", archive, "a.txt", "empty"});
    velkarc({"cp", archive, "docs", "copy/"});
    velkarc({"cp", archive, "docs/deep", "renamed"});
    EXPECT_EQ(velkarc({"cat", archive, "b.txt"}).out, "hello");
    EXPECT_EQ(velkarc({"cat", archive, "empty/a.txt"}).out, "hello");
    EXPECT_EQ(velkarc({"cat", archive, "copy/docs/guide.md"}).out, "# Guide\nRead me.\n");
    // The length is passed explicitly because the first byte is zero: built from the literal
    // alone, the expected string would be empty.
    EXPECT_EQ(velkarc({"cat", archive, "copy/docs/deep/x.bin"}).out, std::string("\x00\x01\x02", 3));
    EXPECT_EQ(velkarc({"cat", archive, "renamed/x.bin"}).out, std::string("\x00\x01\x02", 3));
    // The sources are still there.
    EXPECT_EQ(velkarc({"cat", archive, "docs/deep/x.bin"}).out, std::string("\x00\x01\x02", 3));
    expectUnzipAccepts(archive);
}

TEST_F(VelkarcEdit, CpRefusesCopiesOntoOrIntoThemselves)
{
    const std::string archive = sampleArchive();
    const std::string before = velk_test::readFileBytes(archive);
    velkarc({"cp", archive, "a.txt", "a.txt"}, 1);

    // The destination lies within the source, so the copy would have to contain itself.
    velkarc({"cp", archive, "docs", "docs/deep"}, 1);
    // This resolves to docs as well, but a path with ".." is a usage error, hence 2 where the
    // other refusals give 1.
    velkarc({"cp", archive, "docs", "empty/../docs"}, 2);
    velkarc({"cp", archive, "docs", "/"}, 1); // the root holds docs already
    velkarc({"cp", archive, "missing", "x"}, 1);
    // One comparison covers all five refusals, as none of them may write to the archive.
    EXPECT_EQ(velk_test::readFileBytes(archive), before);
}

TEST_F(VelkarcEdit, RepackWritesTheSameTreeElsewhere)
{
    const std::string in = path("python.zip");
    const RunResult made = runPython("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    z.writestr('a/b.txt', 'b' * 5000)\n"
                                     "    z.writestr('c.txt', 'c')\n",
                                     {in});
    // Stops the test here if Python failed, since the repack would then have no input to work on.
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string out = path("repacked.zip");
    velkarc({"repack", in, out});
    // Every entry as it was, and no more: Python writes no directory entries.
    EXPECT_EQ(entryNames(out), (Names{"a/b.txt", "c.txt"}));
    EXPECT_EQ(velkarc({"cat", out, "a/b.txt"}).out, std::string(5000, 'b'));
    expectUnzipAccepts(out);
}

TEST_F(VelkarcEdit, Utf8NamesGoInAndComeOut)
{
    velk_test::writeFileBytes(path("sample/Grüße.txt"), "viele");
    const std::string archive = path("utf8.zip");
    velkarc({"create", archive, path("sample/Grüße.txt")});
    EXPECT_EQ(entryNames(archive), (Names{"Grüße.txt"}));
    EXPECT_EQ(velkarc({"ls", archive}).out, "Grüße.txt\n");
    // Names match exactly; ignoring case, beyond ASCII too, they are only
    // named.
    EXPECT_EQ(velkarc({"cat", archive, "Grüße.txt"}).out, "viele");
    // Folding turns both spellings into "grüße.txt", as Ü folds to ü and ß stays itself. The
    // command still fails with 1 and only reports the name as it is stored.
    EXPECT_NE(velkarc({"cat", archive, "GRÜßE.TXT"}, 1).err.find("ignoring case it would name 'Grüße.txt'"),
              std::string::npos);
    expectUnzipAccepts(archive);
}

} // namespace
} // namespace velkarc_test
