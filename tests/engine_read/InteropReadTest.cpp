// Archives written by other tools (python's zipfile, Info-ZIP zip, 7-Zip,
// bsdtar) open through the reader and through the catalog, and every entry
// extracts to exactly the bytes of the file it was made from.
#include "tests/engine_read/ReaderTestSupport.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/ZipFixture.h"

#include <Velk/Serialization/ZipCatalog.h>
#include "platform/os/VelkOS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace velk_test;
namespace fs = std::filesystem;

namespace {

// Writes the source tree with python's zipfile. Arguments: source folder,
// archive, "stored" or "deflated", "dirs" or "nodirs", "zip64" or "plain".
const char* const kPythonWriter = R"(import os, sys, zipfile
src, out, method, dirs, zip64 = sys.argv[1:6]
compression = zipfile.ZIP_STORED if method == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, "w", compression) as archive:
    for root, folders, files in os.walk(src):
        folders.sort()
        rel = os.path.relpath(root, src)
        if rel != "." and dirs == "dirs":
            archive.write(root, rel)
        for name in sorted(files):
            path = os.path.join(root, name)
            arcname = os.path.relpath(path, src)
            if zip64 == "zip64":
                info = zipfile.ZipInfo.from_file(path, arcname)
                info.compress_type = compression
                with open(path, "rb") as data, archive.open(info, "w", force_zip64=True) as entry:
                    entry.write(data.read())
            else:
                archive.write(path, arcname)
)";

struct Writer
{
    // Becomes the suffix of the generated test names, so it must be unique and hold only ASCII
    // letters, digits and underscores.
    const char* name;
    // Run in the source folder; %OUT% is the archive's path, %PY% the python
    // writer script's.
    const char* command;
    // Decides the folder check of EveryEntryExtractsByteExactly: true demands an entry for every
    // source folder, false demands that there is none.
    bool writesDirectories;
};

// A row whose tool is not installed does not skip its tests: the shell's nonzero status fails them
// in SetUp. The commands are shell text, so the redirection and the `*` in them work as at a
// prompt.
const Writer kWriters[] = {
    {"python_stored_with_dirs", "python3 %PY% . %OUT% stored dirs plain", true},
    {"python_deflated_without_dirs", "python3 %PY% . %OUT% deflated nodirs plain", false},
    {"python_forced_zip64", "python3 %PY% . %OUT% deflated dirs zip64", true},
    {"infozip_recursive", "zip -q -r %OUT% .", true},
    {"infozip_without_dir_entries", "zip -q -r -D %OUT% .", false},
    {"infozip_stored", "zip -q -r -0 %OUT% .", true},
    {"sevenzip", "7z a -tzip -bd %OUT% . > /dev/null", true},
    {"bsdtar", "bsdtar --format zip -cf %OUT% *", true},
};

// The search goes on after the inserted text, so a replacement that itself contains `what` is not
// expanded again. `what` must not be empty, as an empty string is found at every position and the
// loop would not end.
std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The tree every tool archives: text, binary noise, empty files and
// folders, a name outside ASCII.
void makeSourceTree(const fs::path& root)
{
    fs::create_directories(root / "sub" / "deeper");
    // Holds no file, so no file's path implies it; it shows up in an archive only through a folder
    // entry of its own.
    fs::create_directories(root / "sub" / "empty-folder");
    writeFileBytes((root / "hello.txt").string(), "Hello from another tool.\n");
    writeFileBytes((root / "empty.txt").string(), "");
    writeFileBytes((root / "sub" / "noise.bin").string(), noiseBytes(200000, 7));
    writeFileBytes((root / "sub" / "deeper" / "text.txt").string(), repetitiveText(700000));
    // The bytes are UTF-8 for u-umlaut and sharp s. The literal is split before the final "e"
    // because that is a hex digit too and would otherwise be read as part of the \x9f escape.
    writeFileBytes((root / "sub" / "gr\xc3\xbc\xc3\x9f" "e.txt").string(), "non-ASCII name\n");
}

struct SourceTree
{
    std::map<std::string, std::string> files; // relative path with '/' -> content
    std::set<std::string> folders;             // relative path with a trailing '/'
};

// Reads the tree back from disk, so the expectations follow whatever makeSourceTree writes without
// a second list to keep in step. The root itself is not visited and gets no folder entry: the tree
// above gives five files and three folders.
SourceTree scan(const fs::path& root)
{
    SourceTree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // generic_string puts '/' between the parts on every platform, which is the form both
        // tests bring the archive's names into before they look them up.
        const std::string rel = fs::relative(item.path(), root).generic_string();
        if (item.is_directory())
            tree.folders.insert(rel + "/");
        else
            tree.files[rel] = readFileBytes(item.path().string());
    }
    return tree;
}

void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

// Each test of each writer gets its own temporary folder and runs the tool afresh, so no archive
// is shared between tests.
class InteropRead : public ::testing::TestWithParam<Writer>
{
protected:
    // Makes the source tree and archives it with the writer, at out.zip.
    void SetUp() override
    {
        const Writer& writer = GetParam();
        makeSourceTree(m_source);
        m_expected = scan(m_source);
        // The script and the archive go beside the source folder, not into it; inside, the tools
        // would pick them up as entries that the scan did not list.
        writeFileBytes(m_dir.file("writer.py"), kPythonWriter);
        std::string command = replaceAll(writer.command, "%OUT%", m_dir.file("out.zip"));
        command = replaceAll(command, "%PY%", m_dir.file("writer.py"));
        // The `cd` makes the entry names relative to the source folder. The UTF-8 locale is set
        // for the tool alone, so that it can handle the name outside ASCII whatever the locale of
        // the test run.
        command = "cd " + m_source.string() + " && LC_ALL=C.UTF-8 " + command;
        // A fatal failure in SetUp keeps the test body from running, so the tests do not go on to
        // read an archive that was never finished.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Must stay declared before m_source, whose initializer calls m_dir.path(); members are
    // initialized in the order of their declaration.
    TempDir m_dir;
    const fs::path m_source = fs::path(m_dir.path()) / "source";
    SourceTree m_expected;
};

TEST_P(InteropRead, EveryEntryExtractsByteExactly)
{
    const Writer& writer = GetParam();
    const SourceTree& expected = m_expected;
    const std::string bytes = readFileBytes(m_dir.file("out.zip"));

    // The same bytes are opened once from disk and once from memory, and both sets of seen names
    // start empty for each.
    for (ArchiveSource from : {ArchiveSource::eDisk, ArchiveSource::eMemory}) {
        OpenedArchive archive(bytes, from);
        std::set<std::string> seenFiles;
        std::set<std::string> seenFolders;
        for (std::uint64_t i = 0; i < archive.count(); ++i) {
            std::string name = Velk::OS::toUtf8(archive.header(i).fileName);
            // The reader gives names with backslashes, while scan's keys use '/':
            // "sub\deeper\text.txt" becomes "sub/deeper/text.txt" for the lookup.
            std::replace(name.begin(), name.end(), '\\', '/');
            if (name.ends_with('/')) {
                EXPECT_TRUE(expected.folders.count(name)) << "unexpected folder " << name;
                EXPECT_TRUE(archive.header(i).isDirectory()) << name;
                seenFolders.insert(name);
                continue;
            }
            const auto file = expected.files.find(name);
            // Has to be fatal, since the next line dereferences `file`.
            ASSERT_NE(file, expected.files.end()) << "unexpected entry " << name;
            EXPECT_EQ(archive.extract(i), file->second) << name << " from " << sourceName(from);
            seenFiles.insert(name);
        }
        // Every name in the set was found among the expected ones, so equal sizes mean that no
        // file is missing. A name listed twice counts once here.
        EXPECT_EQ(seenFiles.size(), expected.files.size());
        if (writer.writesDirectories)
            EXPECT_EQ(seenFolders.size(), expected.folders.size());
        else
            EXPECT_TRUE(seenFolders.empty());
    }
}

TEST_P(InteropRead, TheCatalogListsAndReadsEveryEntry)
{
    using Velk::Serialization::ZipCatalog;
    std::string fault;
    const std::unique_ptr<ZipCatalog, void (*)(ZipCatalog*)> catalog(
        ZipCatalog::open(m_dir.wideFile("out.zip").c_str(), fault), &ZipCatalog::destroy);
    // Has to be fatal, since the loop uses the catalog; the message shows the reason that open
    // left in `fault`.
    ASSERT_TRUE(catalog) << fault;
    std::set<std::string> seenFiles;
    for (std::uint64_t i = 0; i < catalog->entries(); ++i) {
        const Velk::Serialization::ZipCatalogEntry& entry = *catalog->entry(i);
        std::string name = Velk::OS::toUtf8(entry.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        EXPECT_EQ(entry.fault, "") << name;
        const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(m_source / name));
        // Cuts the file's time to whole seconds: one written at 12:00:05.7 counts as :05, so an
        // archive that holds :04 or :06 is one second off and passes.
        const std::int64_t seconds =
            std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count();
        // DOS times have two-second steps.
        EXPECT_LE(std::abs(entry.modificationTime - seconds), 2) << name;
        // The mask and the values compared under it are the POSIX file type bits in octal: 0040000
        // for a directory, 0100000 for a regular file. Permission bits are masked out and so not
        // compared.
        constexpr std::uint32_t kFileType = 0170000;
        if (entry.isDirectory) {
            EXPECT_TRUE(m_expected.folders.count(name)) << name;
            EXPECT_EQ(entry.mode & kFileType, 0040000u) << name;
            continue;
        }
        const auto file = m_expected.files.find(name);
        ASSERT_NE(file, m_expected.files.end()) << "unexpected entry " << name;
        EXPECT_EQ(entry.mode & kFileType, 0100000u) << name;
        EXPECT_EQ(entry.size, file->second.size()) << name;
        // Computed from the source file's content, so it does not depend on what the archive says
        // about itself.
        EXPECT_EQ(entry.crc32, ZipFixture::crc32(file->second)) << name;
        EXPECT_TRUE(entry.method == 0 || entry.method == 8) << name;
        std::string data;
        EXPECT_TRUE(catalog->read(
            i,
            [&](const unsigned char* piece, std::size_t size) {
                // The content may come in several pieces; they are joined in the order of the
                // calls and compared as a whole below.
                data.append(reinterpret_cast<const char*>(piece), size);
                return true;
            },
            fault))
            << name << ": " << fault;
        EXPECT_EQ(data, file->second) << name;
        seenFiles.insert(name);
    }
    // Folder entries left the loop early, so this count holds for writers with and without them
    // alike.
    EXPECT_EQ(seenFiles.size(), m_expected.files.size());
}

INSTANTIATE_TEST_SUITE_P(Tools, InteropRead, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
