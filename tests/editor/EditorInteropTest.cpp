// Edits of archives that Info-ZIP zip made (plain, streamed with data
// descriptors, with ZIP64 fields forced), checked with the real tools:
// Python's zipfile reads every entry, with the untouched ones exactly as
// before (names, sizes, CRC-32, attributes, times, extra fields); zipinfo
// shows them alike; unzip -t and 7z t pass; entry and archive comments stay;
// the new entries carry the time and mode given. And an edit of an archive
// of more than 65,535 entries, whose end needs the ZIP64 records.
#include "tests/editor/EditorSupport.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/ZipFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipEditor;
using editortest::EditorPtr;
using editortest::openEditor;
using enginewrite::PythonEntry;
using enginewrite::runCommand;
using enginewrite::shellQuoted;
using velk_test::TempDir;

// The seconds of all three times are even because a DOS time counts in steps of two seconds: an
// odd one would be rounded, and the time given could not match the time read back.
constexpr std::int64_t kFileTime = 981173106;  // 2001-02-03 04:05:06 UTC
constexpr std::int64_t kFolderTime = 946684798; // 1999-12-31 23:59:58 UTC
constexpr std::int64_t kNewTime = 1600000000;   // 2020-09-13 12:26:40 UTC

// How zip writes the archive: plainly, to a pipe (data descriptors), or
// with ZIP64 fields in every entry. zipnote, which writes the comments,
// rewrites the archive without data descriptors: the piped one has none.
struct ZipFlavour
{
    const char* name;
    const char* command; // run in the source folder, %OUT% the archive
    // An initializer that leaves this out gets true. With false, SetUp skips the zipnote step and
    // the test returns before it looks at the notes.
    bool comments = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a failure would not show the parameter by its name.
void PrintTo(const ZipFlavour& flavour, std::ostream* out)
{
    *out << flavour.name;
}

std::string commandFor(const ZipFlavour& flavour, const std::string& archive)
{
    std::string command = flavour.command;
    // The first %OUT% is replaced by the quoted path, and 5 is the length of that mark. A command
    // without the mark makes find return npos, and replace then throws std::out_of_range.
    command.replace(command.find("%OUT%"), 5, shellQuoted(archive));
    return command;
}

// The map sorts by name and so loses the archive's order, which is why the order check walks the
// listing itself. Of two entries with the same name, emplace keeps the first.
std::map<std::string, PythonEntry> byName(const enginewrite::PythonListing& listing)
{
    std::map<std::string, PythonEntry> entries;
    for (const PythonEntry& entry : listing.entries)
        entries.emplace(entry.name, entry);
    return entries;
}

// zipinfo's entry lines by name (the name is the line's last field).
std::map<std::string, std::string> zipinfoLines(const std::string& archive)
{
    // The fixed zone keeps the times in the lines from depending on the machine the test runs on.
    const auto run = runCommand("TZ=UTC zipinfo " + shellQuoted(archive));
    // EXPECT rather than ASSERT: the fatal macros return without a value, which does not compile
    // in a function that returns a map.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::map<std::string, std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        // Entry lines start with the type letter of their mode, as in "-rwxr-xr-x ... run.sh",
        // which is stored under "run.sh"; the heading and the totals do not. Cutting at the last
        // space needs names without spaces, since "a b" would be stored under "b".
        if (!line.empty() && (line[0] == '-' || line[0] == 'd'))
            lines[line.substr(line.rfind(' ') + 1)] = line;
    }
    return lines;
}

void expectToolsPass(const std::string& archive)
{
    for (const std::string& command :
         {"unzip -tq " + shellQuoted(archive), "7z t -bd " + shellQuoted(archive), "bsdtar -tf " + shellQuoted(archive)}) {
        // A failed tool does not end the loop, so one run reports on all three. Error text is
        // folded into the output to appear in the failure message.
        const auto run = runCommand(command + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    }
}

// With withExtra false the last term is true at once and the extra fields may differ. All the
// other fields named here must still match, the compressed size and the flag bits among them.
bool equalAsPythonSees(const PythonEntry& a, const PythonEntry& b, bool withExtra)
{
    return a.name == b.name && a.isDir == b.isDir && a.fileSize == b.fileSize && a.compressSize == b.compressSize &&
           a.crc == b.crc && a.flagBits == b.flagBits && a.compressType == b.compressType &&
           a.externalAttr == b.externalAttr && a.createSystem == b.createSystem &&
           a.createVersion == b.createVersion && a.dateTime == b.dateTime && a.contentCrc == b.contentCrc &&
           (!withExtra || a.extraHex == b.extraHex);
}

class ZipMadeArchive : public ::testing::TestWithParam<ZipFlavour>
{
protected:
    void SetUp() override
    {
        const std::string src = m_dir.file("src");
        std::filesystem::create_directories(src + "/t");
        std::filesystem::create_directories(src + "/sub");
        std::filesystem::create_directories(src + "/empty");
        // The two names differ in case alone, so the test needs a case-sensitive file system; on
        // another the second write would replace the first. The test later removes t/README and
        // expects t/readme to stay.
        velk_test::writeFileBytes(src + "/t/README", "upper\n");
        velk_test::writeFileBytes(src + "/t/readme", "lower\n");
        velk_test::writeFileBytes(src + "/run.sh", "#!/bin/sh\necho hi\n");
        velk_test::writeFileBytes(src + "/private.txt", "secret\n");
        velk_test::writeFileBytes(src + "/sub/big.txt", velk_test::repetitiveText(60000));
        velk_test::writeFileBytes(src + "/caf\xC3\xA9.txt", "accent\n");
        // The list goes into the shell command unquoted, so no name in it may hold a space or a
        // shell character.
        const std::string files = "t/README t/readme run.sh private.txt sub sub/big.txt caf\xC3\xA9.txt empty";
        // The steps are chained with &&, so the first failure ends the setup. The times are set
        // after the files are written, because creating a file in a folder changes the folder's
        // time; sub and empty are touched twice and keep the second time. The copy comes last, so
        // that the original also holds the comments zipnote wrote.
        const std::string setup =
            "cd " + shellQuoted(src) + " && chmod 600 private.txt && chmod 755 run.sh && chmod 700 sub && " +
            "touch -d @" + std::to_string(kFileTime) + " " + files + " && touch -d @" + std::to_string(kFolderTime) +
            " sub empty && " + commandFor(GetParam(), m_archive) +
            (GetParam().comments
                 ? " && printf " +
                       shellQuoted("@ run.sh\\nruns the thing\\n@ (comment above this line)\\n"
                                   "@ sub/\\nfolder note\\n@ (comment above this line)\\n"
                                   "@ (zip file comment below this line)\\nthe archive comment\\n") +
                       " | zipnote -w " + shellQuoted(m_archive)
                 : std::string()) +
            " && cp " + shellQuoted(m_archive) + " " + shellQuoted(m_original);
        // The parentheses make the redirection cover the whole chain, not just its last command.
        const auto run = runCommand("(" + setup + ") 2>&1");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no edit runs on a
        // half-made archive.
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    // Must stay declared before the two paths: members are initialized in this order, and both
    // paths are built from it.
    TempDir m_dir;
    const std::string m_archive = m_dir.file("archive.zip");
    const std::string m_original = m_dir.file("original.zip");
};

TEST_P(ZipMadeArchive, EditKeepsTheRestAsEveryToolSawIt)
{
    {
        // The inner block destroys the editor before the outside tools open the archive.
        EditorPtr editor = openEditor(m_archive);
        ASSERT_NE(editor, nullptr);
        std::string fault;
        // Each find runs right before the edit that uses it, so no result is carried across an
        // earlier edit.
        ASSERT_TRUE(editor->remove(editor->find(L"t/README"), fault)) << fault;
        ASSERT_TRUE(editor->rename(editor->find(L"run.sh"), L"bin/run.sh", fault)) << fault;
        // The name is already in the archive, so this replaces the entry. 9 is the length of the
        // text with its newline, and mode 0640 differs from the old 0600, which shows that the new
        // mode was taken.
        ASSERT_TRUE(editor->addFromMemory(L"private.txt", "replaced\n", 9, kNewTime, 0640, fault)) << fault;
        ASSERT_TRUE(editor->addFolder(L"added", kNewTime, ZipEditor::kDefaultMode, fault)) << fault;
        const std::string big = velk_test::repetitiveText(30000);
        // Two seconds later is one DOS step, enough to tell this entry's time from that of the
        // replaced one.
        ASSERT_TRUE(editor->addFromMemory(L"added/new.txt", big.data(), big.size(), kNewTime + 2, 0, fault)) << fault;
        ASSERT_TRUE(editor->commit(fault)) << fault;
    }
    expectToolsPass(m_archive);

    const auto before = byName(enginewrite::listWithPython(m_original));
    const enginewrite::PythonListing listing = enginewrite::listWithPython(m_archive);
    EXPECT_TRUE(listing.testzipOk);
    const auto after = byName(listing);
    std::vector<std::string> names;
    for (const PythonEntry& entry : listing.entries)
        names.push_back(entry.name);
    // In the archive's order: the replaced entry in its place, the new
    // ones at the end.
    std::vector<std::string> expected;
    // Eight entries lose t/README and gain two: nine names, with bin/run.sh where run.sh stood.
    for (const PythonEntry& entry : enginewrite::listWithPython(m_original).entries) {
        if (entry.name != "t/README")
            expected.push_back(entry.name == "run.sh" ? "bin/run.sh" : entry.name);
    }
    expected.push_back("added/");
    expected.push_back("added/new.txt");
    EXPECT_EQ(names, expected);

    // ZIP64 fields of the central records are written anew, only where
    // needed; every other field stays.
    const bool zip64Flavour = std::string(GetParam().name) == "Zip64Fields";
    if (std::string(GetParam().name) == "DataDescriptors") {
        // Bit 0x8 says that a data descriptor follows the entry's data. The renamed entry must
        // still carry it.
        EXPECT_NE(after.at("bin/run.sh").flagBits & 0x8, 0u);
    }
    const auto oldLines = zipinfoLines(m_original);
    const auto newLines = zipinfoLines(m_archive);
    for (const auto& [name, entry] : before) {
        if (name == "t/README" || name == "run.sh" || name == "private.txt")
            continue;
        SCOPED_TRACE(name);
        // Fatal, because at() below would throw for a name that is not there.
        ASSERT_TRUE(after.contains(name));
        EXPECT_TRUE(equalAsPythonSees(after.at(name), entry, !zip64Flavour));
    }
    if (!zip64Flavour) {
        for (const auto& [name, line] : oldLines) {
            if (name != "t/README" && name != "run.sh" && name != "private.txt") {
                // A lost entry shows up as "missing" against its old line instead of as an
                // exception from at().
                EXPECT_EQ(newLines.contains(name) ? newLines.at(name) : "missing", line);
            }
        }
    }
    // A copy given its old name back lets one comparison check that the rename changed nothing
    // else among the compared fields. Extra fields are left out here for every flavour.
    PythonEntry moved = after.at("bin/run.sh");
    moved.name = "run.sh";
    EXPECT_TRUE(equalAsPythonSees(moved, before.at("run.sh"), false));
    EXPECT_EQ(after.at("private.txt").contentHex, enginewrite::toHex("replaced\n"));
    // The upper 16 bits hold the Unix mode with the file type: 0100000 for a regular file plus
    // 0640. The folder below has 040000 plus 0755.
    EXPECT_EQ(after.at("private.txt").externalAttr >> 16, 0100640u);
    EXPECT_EQ(after.at("private.txt").dateTime, enginewrite::pythonDosDateTime(kNewTime));
    EXPECT_EQ(after.at("added/").externalAttr >> 16, 040755u);
    // 8 is deflate.
    EXPECT_EQ(after.at("added/new.txt").compressType, 8u);
    EXPECT_EQ(after.at("added/new.txt").dateTime, enginewrite::pythonDosDateTime(kNewTime + 2));

    if (!GetParam().comments)
        return;
    const auto notes = runCommand("zipnote " + shellQuoted(m_archive));
    // The comment must have followed the entry to its new name.
    EXPECT_NE(notes.output.find("@ bin/run.sh\nruns the thing\n"), std::string::npos) << notes.output;
    EXPECT_NE(notes.output.find("@ sub/\nfolder note\n"), std::string::npos) << notes.output;
    EXPECT_NE(notes.output.find("the archive comment"), std::string::npos) << notes.output;
}

// The test compares these names as text to choose its checks, so a renamed flavour would silently
// lose them. Passing the output through cat gives zip a pipe it cannot seek back in, so it has to
// write data descriptors.
INSTANTIATE_TEST_SUITE_P(Flavours, ZipMadeArchive,
                         ::testing::Values(ZipFlavour{"Plain", "zip -q -X- -9 %OUT% t/README t/readme run.sh private.txt "
                                                               "sub/ sub/big.txt caf\xC3\xA9.txt empty/"},
                                           ZipFlavour{"DataDescriptors",
                                                      "zip -q -9 - t/README t/readme run.sh private.txt sub/ "
                                                      "sub/big.txt caf\xC3\xA9.txt empty/ | cat > %OUT%",
                                                      false},
                                           ZipFlavour{"Zip64Fields", "zip -q -fz -9 %OUT% t/README t/readme run.sh "
                                                                     "private.txt sub/ sub/big.txt caf\xC3\xA9.txt "
                                                                     "empty/"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorInterop, ManyEntriesGetTheZip64EndRecords)
{
    TempDir dir;
    const std::string archive = dir.file("many.zip");
    // More than 65,535, the largest count the 16-bit field of the plain end record can hold. One
    // entry removed and one added leave it at 70,000.
    constexpr int kEntries = 70000;
    {
        velk_test::ZipFixture zip;
        for (int i = 0; i < kEntries; ++i)
            zip.addFile("e/" + std::to_string(i), std::to_string(i));
        zip.zip64End = true;
        zip.writeTo(archive);
    }
    {
        EditorPtr editor = openEditor(archive);
        ASSERT_NE(editor, nullptr);
        std::string fault;
        ASSERT_TRUE(editor->remove(editor->find(L"e/5"), fault)) << fault;
        ASSERT_TRUE(editor->addFromMemory(L"last", "end", 3, kNewTime, 0, fault)) << fault;
        ASSERT_TRUE(editor->commit(fault)) << fault;
    }
    expectToolsPass(archive);
    const enginewrite::PythonListing listing = enginewrite::listWithPython(archive, enginewrite::PythonCheck::eTestOnly);
    EXPECT_TRUE(listing.testzipOk);
    ASSERT_EQ(listing.entries.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(listing.entries.back().name, "last");
    // Index 5 held e/5; with that gone, e/6 moves up into its place.
    EXPECT_EQ(listing.entries[5].name, "e/6");
    const std::string bytes = velk_test::readFileBytes(archive);
    // This is the signature of the ZIP64 end record. That record takes 56 bytes, its locator 20
    // and the plain end record 22, 98 in all without a comment, so the last 200 bytes are enough
    // to search.
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4), bytes.size() - 200), std::string::npos);
}

} // namespace
