// Packages and the real ZIP tools: archives that Python's zipfile, Info-ZIP
// zip, 7-Zip and bsdtar write open into the tree of the files they hold,
// and archives that packages save pass every tool's test and extract to the
// very files they were made from.
#include "platform/os/VelkOS.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/package/PackageHelpers.h"
#include "tests/package/TreeDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;
using enginewrite::runCommand;
using enginewrite::shellQuoted;
using velk_test::PackagePtr;
using velk_test::TempDir;
using EZipStatus = Velk::Serialization::ZipPackage::EZipStatus;
using Package = Velk::Serialization::ZipPackage;

// Files and folders by their paths with `/` between components (UTF-8).
struct FileTree
{
    // Maps each path to the file's whole content, so comparing two trees compares every byte. An
    // empty file is a key with an empty value.
    std::map<std::string, std::string> files;
    // Paths without a trailing slash. Each level is an item of its own: `docs/sub` does not imply
    // `docs`, so code that fills a tree must add both.
    std::set<std::string> folders;

    bool operator==(const FileTree&) const = default;
};

// Prints sizes in place of contents, which keeps a failed comparison readable with the 70000-byte
// file in the tree.
void PrintTo(const FileTree& tree, std::ostream* out)
{
    for (const std::string& folder : tree.folders)
        *out << "\n  [" << folder << "]";
    for (const auto& [path, bytes] : tree.files)
        *out << "\n  " << path << " (" << bytes.size() << " bytes)";
}

// The top-level items of the source tree, which every tool is given.
const std::vector<std::string> kTopLevel = {"top.txt", "empty.bin", "docs", "n\xC3\xB6n-ascii"};

// Writes the source tree into `root` and gives it back as a FileTree.
FileTree writeSourceTree(const std::string& root)
{
    // The tree mixes the cases that archives tend to get wrong: an empty file, a nested folder, a
    // folder with nothing in it and names beyond ASCII. A new top-level item must also go into
    // `kTopLevel`, or the tools are never given it.
    FileTree tree;
    tree.files = {{"top.txt", "hello from the top\n"},
                  {"empty.bin", ""},
                  {"docs/readme.md", std::string(2000, 'r') + "\n"},
                  {"docs/sub/deep.bin", velk_test::noiseBytes(70000, 11)},
                  {"n\xC3\xB6n-ascii/\xC3\xBCn\xC3\xAF \xE6\x97\xA5.txt", "unicode\n"}};
    tree.folders = {"docs", "docs/sub", "docs/empty-dir", "n\xC3\xB6n-ascii"};
    // Folders come first because the files are written into them; `create_directories` also makes
    // `root` itself.
    for (const std::string& folder : tree.folders)
        fs::create_directories(root + "/" + folder);
    for (const auto& [path, bytes] : tree.files)
        velk_test::writeFileBytes(root + "/" + path, bytes);
    return tree;
}

// The folders that hold a file, directly or further down.
std::set<std::string> foldersHoldingFiles(const FileTree& tree)
{
    std::set<std::string> folders;
    for (const auto& [path, bytes] : tree.files) {
        // Cuts the path at each slash in turn: `docs/sub/deep.bin` gives `docs`, then `docs/sub`.
        // `top.txt` has no slash and gives nothing, and `docs/empty-dir` is never reached because
        // no file lies below it.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    }
    return folders;
}

// Walks the package with a stack of folders still to visit instead of recursion. The order of the
// visits does not matter, since the result is kept in sorted containers.
FileTree treeOf(const ZipFolder& root)
{
    FileTree tree;
    // Each folder travels with the prefix for its children. The root's is empty, so top-level
    // names get no leading slash; `docs` gets `docs/`, which makes its subfolder `docs/sub` and
    // that one's prefix `docs/sub/`.
    std::vector<std::pair<const ZipFolder*, std::string>> pending{{&root, ""}};
    while (!pending.empty()) {
        // Taken by value on purpose: `pop_back` destroys the element, and `emplace_back` below may
        // move the whole vector while `folder` and `path` are still in use.
        const auto [folder, path] = pending.back();
        pending.pop_back();
        for (std::uint32_t i = 0; i < folder->parts(); ++i) {
            const ZipPart& part = *folder->part(i);
            tree.files[path + velk_test::utf8(part.getName())] = velk_test::contentOf(part);
        }
        for (std::uint32_t i = 0; i < folder->folders(); ++i) {
            const std::string child = path + velk_test::utf8(folder->folder(i)->getName());
            tree.folders.insert(child);
            pending.emplace_back(folder->folder(i), child + "/");
        }
    }
    return tree;
}

// Paths are made relative to `root`, so a tree extracted anywhere compares equal to the source
// tree.
FileTree treeOnDisk(const std::string& root)
{
    FileTree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(item.path(), root).string();
        if (item.is_directory())
            tree.folders.insert(path);
        else
            tree.files[path] = velk_test::readFileBytes(item.path().string());
    }
    return tree;
}

// Each item brings its own leading space, so the result is appended straight after the archive's
// name in a command.
std::string topLevelArguments()
{
    std::string arguments;
    for (const std::string& item : kTopLevel)
        arguments += " " + shellQuoted(item);
    return arguments;
}

// How a tool writes `archive` from the items in the current directory.
struct ArchiveWriter
{
    // Used as the test's name, so letters, digits and underscores only.
    const char* label;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    std::string (*command)(const std::string& archive);
    // False when the tool writes entries for files only. The test then expects just the folders
    // that the paths of files imply.
    bool directoryEntries;
};

void PrintTo(const ArchiveWriter& c, std::ostream* out)
{
    *out << c.label;
}

// Builds a script that writes each top-level file itself, since `os.walk` yields nothing for a
// file, and walks each folder. With `directories` the line `z.write(base)` is spliced in, giving
// every walked folder an entry, `docs/empty-dir` included. That line's indentation must match the
// `for f in files` line after it, or Python rejects the script.
std::string pythonZip(const std::string& archive, bool directories)
{
    const std::string script = std::string("import os, sys, zipfile\n"
                                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                           "    for top in sys.argv[2:]:\n"
                                           "        if os.path.isfile(top):\n"
                                           "            z.write(top)\n"
                                           "        for base, dirs, files in os.walk(top):\n") +
                               (directories ? "            z.write(base)\n" : "") +
                               "            for f in files:\n"
                               "                z.write(os.path.join(base, f))\n";
    // With `-c`, Python puts the arguments after the script from `sys.argv[1]` on: first the
    // archive, then the top-level items.
    return "python3 -c " + shellQuoted(script) + " " + shellQuoted(archive) + topLevelArguments();
}

class PackageOpenToolArchives : public testing::TestWithParam<ArchiveWriter>
{
};

TEST_P(PackageOpenToolArchives, HoldTheFilesTheToolWasGiven)
{
    TempDir dir;
    const std::string source = dir.file("source");
    const FileTree expected = writeSourceTree(source);
    const std::string archive = dir.file("tool.zip");
    // The tool runs inside the source folder so that the entries get relative names such as
    // `docs/readme.md`. `&&` keeps it from running elsewhere if `cd` fails, and the archive lies
    // outside the folder being packed.
    const auto run = runCommand("cd " + shellQuoted(source) + " && " + GetParam().command(archive));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Starts as a failure, so the eZipOk expected below must come from `open`.
    EZipStatus status = Package::eZipOpenFailed;
    PackagePtr package(Package::open(velk_test::widen(archive).c_str(), status));
    ASSERT_NE(package, nullptr) << velk_test::readFileBytes(archive).size() << " bytes";
    EXPECT_EQ(status, Package::eZipOk);
    FileTree wanted = expected;
    // Without directory entries an empty folder cannot be told apart.
    if (!GetParam().directoryEntries)
        wanted.folders = foldersHoldingFiles(expected);
    EXPECT_EQ(treeOf(*package->getRoot()), wanted);
    // No two names in the source tree clash, so the package has no reason to drop an entry.
    EXPECT_EQ(package->leftOutEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PackageOpenToolArchives,
    testing::Values(
        ArchiveWriter{"PythonWithDirectories", [](const std::string& a) { return pythonZip(a, true); }, true},
        ArchiveWriter{"PythonFilesOnly", [](const std::string& a) { return pythonZip(a, false); }, false},
        ArchiveWriter{"InfoZip",
                      [](const std::string& a) { return "zip -q -r " + shellQuoted(a) + topLevelArguments(); }, true},
        ArchiveWriter{"InfoZipWithoutDirectories",
                      [](const std::string& a) { return "zip -q -r -D " + shellQuoted(a) + topLevelArguments(); },
                      false},
        ArchiveWriter{"SevenZip",
                      [](const std::string& a) { return "7z a -tzip -bd " + shellQuoted(a) + topLevelArguments(); },
                      true},
        ArchiveWriter{"Bsdtar",
                      [](const std::string& a) {
                          // The format is named outright, so it does not depend on the archive's
                          // file name.
                          return "bsdtar --format zip -cf " + shellQuoted(a) + topLevelArguments();
                      },
                      true}),
    [](const testing::TestParamInfo<ArchiveWriter>& info) { return std::string(info.param.label); });

// How a tool writes `archive` of the files named in the current directory,
// in the order given.
struct ListedFilesWriter
{
    const char* label;
    // `files` goes into the command unquoted for the shell to split at spaces, so the names must
    // hold no spaces or shell characters.
    std::string (*command)(const std::string& archive, const std::string& files);
};

void PrintTo(const ListedFilesWriter& c, std::ostream* out)
{
    *out << c.label;
}

class PackageOpenCaseDuplicates : public testing::TestWithParam<ListedFilesWriter>
{
};

// Names that differ only in case, as a case-sensitive file system holds
// them: of each group the first entry stays, and the package names the
// others with the entry kept in their place.
TEST_P(PackageOpenCaseDuplicates, ReportsTheEntriesLeftOut)
{
    TempDir dir;
    const std::string source = dir.file("source");
    // Every file gets different bytes, so the contents found later show which one of a group was
    // kept.
    fs::create_directories(source + "/doc");
    velk_test::writeFileBytes(source + "/doc/Index.html", "upper");
    velk_test::writeFileBytes(source + "/doc/index.html", "lower");
    velk_test::writeFileBytes(source + "/doc/INDEX.HTML", "capitals");
    velk_test::writeFileBytes(source + "/doc/other.txt", "other");
    velk_test::writeFileBytes(source + "/Readme", "readme");
    velk_test::writeFileBytes(source + "/README", "README");
    const std::string archive = dir.file("tool.zip");
    // The order of this list decides the result: `doc/Index.html` and `Readme` come before their
    // variants and so are the ones kept.
    const auto run = runCommand("cd " + shellQuoted(source) + " && " +
                                GetParam().command(archive, "doc/Index.html doc/index.html doc/other.txt "
                                                            "doc/INDEX.HTML Readme README"));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    EZipStatus status = Package::eZipOpenFailed;
    PackagePtr package(Package::open(velk_test::widen(archive).c_str(), status));
    ASSERT_NE(package, nullptr);
    // The lines are in byte order, capitals before small letters, and not in the order of the
    // archive, where `doc/index.html` precedes `doc/INDEX.HTML`. Names in this report have `\`
    // between components, unlike the paths in a FileTree.
    EXPECT_EQ(velk_test::describeLeftOut(velk_test::leftOutOf(*package)),
              "README -> Readme (part)\n"
              "doc\\INDEX.HTML -> doc\\Index.html (part)\n"
              "doc\\index.html -> doc\\Index.html (part)\n");
    // The tools were given only files, so the folder `doc` exists in the package just because the
    // paths name it.
    const FileTree kept{{{"Readme", "readme"}, {"doc/Index.html", "upper"}, {"doc/other.txt", "other"}}, {"doc"}};
    EXPECT_EQ(treeOf(*package->getRoot()), kept);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PackageOpenCaseDuplicates,
    testing::Values(ListedFilesWriter{"InfoZip",
                                      [](const std::string& a, const std::string& files) {
                                          return "zip -q " + shellQuoted(a) + " " + files;
                                      }},
                    ListedFilesWriter{"Python",
                                      [](const std::string& a, const std::string& files) {
                                          return "python3 -c " +
                                                 shellQuoted("import sys, zipfile\n"
                                                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                             "    for f in sys.argv[2:]:\n"
                                                             "        z.write(f)\n") +
                                                 " " + shellQuoted(a) + " " + files;
                                      }}),
    [](const testing::TestParamInfo<ListedFilesWriter>& info) { return std::string(info.param.label); });

// A package made from the source tree, saved to `archive`.
void savePackageOf(const FileTree& tree, const std::string& archive)
{
    // The path given here becomes the package's own, which is where `save` below writes, as it
    // takes no path.
    PackagePtr package = velk_test::createPackage(velk_test::widen(archive));
    // Folders are made before any part. The set is sorted, so `docs` comes before `docs/sub`;
    // walking down to the latter calls `createFolder` for `docs` again, which has to give back the
    // folder already there.
    for (const std::string& folder : tree.folders) {
        ZipFolder* node = package->getRoot();
        std::size_t start = 0;
        // The loop has no end condition because the last component has no slash after it and still
        // needs a folder. For `docs/sub` the first round takes `docs` and sets `start` to 5; the
        // second finds no slash, takes the rest, `sub`, since `substr` cuts an overlong count at
        // the end of the string, and breaks.
        for (std::size_t slash = folder.find('/');; slash = folder.find('/', start)) {
            node = node->createFolder(velk_test::widen(folder.substr(start, slash - start)).c_str());
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
    for (const auto& [path, bytes] : tree.files) {
        ZipFolder* node = package->getRoot();
        std::size_t start = 0;
        // Here the last component is the part's name, so the loop stops before it.
        // `docs/sub/deep.bin` moves `start` to 5, then 9, and leaves `deep.bin`; `top.txt` skips
        // the loop and goes into the root. `getFolder` creates nothing, so every parent must be
        // listed in `tree.folders`.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
            node = node->getFolder(velk_test::widen(path.substr(start, slash - start)).c_str());
            start = slash + 1;
        }
        velk_test::addPart(*node, velk_test::widen(path.substr(start)).c_str(), bytes);
    }
    EZipStatus status = Package::eZipOpenFailed;
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this one, not
    // the caller's body.
    ASSERT_TRUE(package->save(status));
    EXPECT_EQ(status, Package::eZipOk);
}

class PackageSavedArchiveChecks : public testing::Test
{
protected:
    void SetUp() override
    {
        // Runs anew for each test, and the order is fixed: the save needs the tree that the first
        // line returns and the path set by the second.
        m_tree = writeSourceTree(m_dir.file("source"));
        m_archive = m_dir.file("saved.zip");
        savePackageOf(m_tree, m_archive);
    }

    TempDir m_dir;
    FileTree m_tree;
    std::string m_archive;
};

TEST_F(PackageSavedArchiveChecks, PassTheToolsTests)
{
    // `unzip -t` and `7z t` read the data and check it, while `bsdtar -tf` only lists the entries.
    // A failure does not stop the loop, so one run shows every tool that objects.
    for (const std::string& command : {"unzip -t " + shellQuoted(m_archive), "7z t " + shellQuoted(m_archive),
                                       "bsdtar -tf " + shellQuoted(m_archive)}) {
        const auto run = runCommand(command);
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    }
    const enginewrite::PythonListing listing = enginewrite::listWithPython(m_archive);
    // Python's `testzip` reads every entry and checks its CRC.
    EXPECT_TRUE(listing.testzipOk);
}

TEST_F(PackageSavedArchiveChecks, PythonSeesFoldersFirstThenFilesWithForwardSlashes)
{
    const enginewrite::PythonListing listing = enginewrite::listWithPython(m_archive);
    FileTree seen;
    // Turns true at the first file and never back, so any folder entry after that fails the order
    // check.
    bool fileSeen = false;
    for (const enginewrite::PythonEntry& entry : listing.entries) {
        if (entry.isDir) {
            EXPECT_FALSE(fileSeen) << entry.name << " comes after a file";
            // Fatal, because the next line cuts off the last character, turning `docs/sub/` into
            // `docs/sub`.
            ASSERT_EQ(entry.name.back(), '/');
            seen.folders.insert(entry.name.substr(0, entry.name.size() - 1));
        } else {
            fileSeen = true;
            // The listing is used for names and sizes here, so the expected bytes are filled in
            // for a known name. An unknown one gets a text that makes the final comparison fail.
            // This must come before the size check, whose `operator[]` adds an empty entry to
            // `m_tree` for an unknown name.
            seen.files[entry.name] = m_tree.files.count(entry.name) ? m_tree.files.at(entry.name) : "(unknown)";
            EXPECT_EQ(entry.fileSize, m_tree.files[entry.name].size()) << entry.name;
        }
        // Names beyond ASCII are marked as UTF-8.
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Bit 11 of the flags marks a UTF-8 name. It is checked both ways: set for a name such as
        // `n\xC3\xB6n-ascii/`, clear for `docs/sub/`.
        EXPECT_EQ((entry.flagBits & 0x800) != 0, !ascii) << entry.name;
    }
    // Catches what the loop cannot: a folder or file that has no entry at all.
    EXPECT_EQ(seen, m_tree);
}

struct Extractor
{
    const char* label;
    std::string (*command)(const std::string& archive, const std::string& target);
};

void PrintTo(const Extractor& c, std::ostream* out)
{
    *out << c.label;
}

class PackageSavedArchiveExtraction : public testing::TestWithParam<Extractor>
{
};

// Full circle: files on disk, a package made from them, its archive, and a tool's extraction,
// which must equal the start, with `docs/empty-dir` and the empty file among it.
TEST_P(PackageSavedArchiveExtraction, GivesBackTheSourceFiles)
{
    TempDir dir;
    const FileTree tree = writeSourceTree(dir.file("source"));
    const std::string archive = dir.file("saved.zip");
    savePackageOf(tree, archive);
    const std::string target = dir.file("extracted");
    // Made beforehand because `bsdtar -C` changes into the folder and so needs it to exist. Being
    // separate from `source`, it holds nothing but what the tool extracts.
    fs::create_directories(target);
    const auto run = runCommand(GetParam().command(archive, target));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(treeOnDisk(target), tree);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, PackageSavedArchiveExtraction,
    testing::Values(Extractor{"InfoZip",
                              [](const std::string& a, const std::string& t) {
                                  return "unzip -q " + shellQuoted(a) + " -d " + shellQuoted(t);
                              }},
                    Extractor{"SevenZip",
                              [](const std::string& a, const std::string& t) {
                                  // 7-Zip takes the target joined to `-o`, with no space between
                                  // them.
                                  return "7z x -bd " + shellQuoted(a) + " -o" + shellQuoted(t);
                              }},
                    Extractor{"Bsdtar",
                              [](const std::string& a, const std::string& t) {
                                  return "bsdtar -xf " + shellQuoted(a) + " -C " + shellQuoted(t);
                              }},
                    Extractor{"Python",
                              [](const std::string& a, const std::string& t) {
                                  return "python3 -m zipfile -e " + shellQuoted(a) + " " + shellQuoted(t);
                              }}),
    [](const testing::TestParamInfo<Extractor>& info) { return std::string(info.param.label); });

} // namespace
