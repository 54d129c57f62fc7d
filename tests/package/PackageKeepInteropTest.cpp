// What a package keeps of the archive it was opened from, checked with the
// real tools: an archive made by Info-ZIP zip, with UNIX modes, times and
// comments, saved unchanged gives every entry back as it was; saved after
// edits it keeps what was not edited and every tool reads it right; times
// and modes set by the host reach Python's zipfile and zipinfo.
#include "platform/os/Env.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPart;
using enginewrite::runCommand;
using enginewrite::shellQuoted;
using enginewrite::toHex;
using velk_test::PackagePtr;
using velk_test::TempDir;
using Package = Velk::Serialization::ZipPackage;

// One entry as Python's zipfile reads it (see entry_records.py), the bytes
// it stores included.
struct EntryRecord
{
    std::string crc, method, compressedSize, size, dateTime, externalAttr, internalAttr, createSystem, comment,
        centralExtra, localExtra, stored, content;

    bool operator==(const EntryRecord&) const = default;
};

void PrintTo(const EntryRecord& r, std::ostream* out)
{
    *out << "crc " << r.crc << " method " << r.method << " sizes " << r.compressedSize << "/" << r.size << " time "
         << r.dateTime << " attributes " << r.externalAttr << "/" << r.internalAttr << " system " << r.createSystem
         << " comment " << r.comment << " extra " << r.centralExtra << " / " << r.localExtra << " stored "
         << r.stored.substr(0, 32);
}

struct ArchiveRecords
{
    std::string comment; // hex
    std::map<std::string, EntryRecord> entries; // by name, hex
};

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.emplace_back();
    return fields;
}

ArchiveRecords recordsOf(const std::string& archive)
{
    const std::string script = std::string(VELK_SOURCE_DIR) + "/tests/package/entry_records.py";
    const auto run = runCommand("python3 " + shellQuoted(script) + " " + shellQuoted(archive) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    ArchiveRecords records;
    std::istringstream lines(run.output);
    std::getline(lines, records.comment);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = splitTabs(line);
        if (f.size() != 14) {
            ADD_FAILURE() << "unexpected line: " << line;
            continue;
        }
        records.entries[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13]};
    }
    return records;
}

const EntryRecord& entryNamed(const ArchiveRecords& records, const std::string& name)
{
    static const EntryRecord none;
    const auto found = records.entries.find(toHex(name));
    if (found == records.entries.end()) {
        ADD_FAILURE() << "no entry " << name;
        return none;
    }
    return found->second;
}


// The times the fixture's files get: 2001-02-03 04:05:06, 2010-06-07
// 08:09:10 and 1999-12-31 23:59:58 (UTC).
constexpr std::int64_t kPrivateTime = 981173106;
constexpr std::int64_t kScriptTime = 1275898150;
constexpr std::int64_t kFolderTime = 946684798;

const std::string kPrivate = "secret\n";
const std::string kScript = "#!/bin/sh\necho hi\n";

// Info-ZIP zip's archive of a small tree: a 0600 file, an executable
// script with a comment, a 0700 folder with a comment holding a deflated
// file, an empty folder, and an archive comment. zip's own deflate (at
// level 9) differs from the library's, so kept bytes are told apart from
// recompressed ones.
class KeptEntries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string src = m_dir.file("src");
        std::filesystem::create_directories(src + "/sub");
        std::filesystem::create_directories(src + "/empty");
        velk_test::writeFileBytes(m_dir.file("src/private.txt"), kPrivate);
        velk_test::writeFileBytes(m_dir.file("src/run.sh"), kScript);
        velk_test::writeFileBytes(m_dir.file("src/sub/big.txt"), velk_test::repetitiveText(60000));
        const std::string q = shellQuoted(src);
        const std::string setup =
            "cd " + q + " && chmod 600 private.txt && chmod 755 run.sh && chmod 700 sub && "
            "touch -d @" + std::to_string(kPrivateTime) + " private.txt && touch -d @" +
            std::to_string(kScriptTime) + " run.sh sub/big.txt && touch -d @" + std::to_string(kFolderTime) +
            " sub empty && zip -qr -9 " + shellQuoted(m_original) + " . && printf " +
            shellQuoted("@ run.sh\\nruns the thing\\n@ (comment above this line)\\n"
                        "@ private.txt\\nkeep out\\n@ (comment above this line)\\n"
                        "@ empty/\\n@ (comment above this line)\\n"
                        "@ sub/\\nfolder note\\n@ (comment above this line)\\n"
                        "@ sub/big.txt\\n@ (comment above this line)\\n"
                        "@ (zip file comment below this line)\\nthe archive comment\\n") +
            " | zipnote -w " + shellQuoted(m_original);
        const auto run = runCommand("(" + setup + ") 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    PackagePtr openOriginal()
    {
        Package::EZipStatus status = Package::eZipOk;
        PackagePtr package(Package::open(velk_test::widen(m_original).c_str(), status));
        EXPECT_EQ(status, Package::eZipOk);
        return package;
    }

    void saveAs(Package& package, const std::string& path)
    {
        Package::EZipStatus status = Package::eZipOk;
        EXPECT_TRUE(package.saveAs(velk_test::widen(path).c_str(), status));
        EXPECT_EQ(status, Package::eZipOk);
    }

    TempDir m_dir;
    const std::string m_original = m_dir.file("original.zip");
    const std::string m_saved = m_dir.file("saved.zip");
};

// zipinfo's entry lines (mode, version, system, size, kind, method, date,
// name), sorted: the entry order of a save may differ.
std::vector<std::string> zipinfoLines(const std::string& archive)
{
    const auto run = runCommand("TZ=UTC zipinfo " + shellQuoted(archive));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && (line[0] == '-' || line[0] == 'd'))
            lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(KeptEntries, LoadedNodesGiveTheirEntrysTimeAndMode)
{
    PackagePtr package = openOriginal();
    ZipFolder& root = *package->getRoot();
    struct Expected
    {
        const ZipData* node;
        std::int64_t time;
        std::uint32_t mode;
    };
    const Expected expected[] = {
        {root.getPart(L"private.txt"), kPrivateTime, 0100600},
        {root.getPart(L"run.sh"), kScriptTime, 0100755},
        {root.getFolder(L"sub"), kFolderTime, 040700},
        {root.getFolder(L"empty"), kFolderTime, 040755},
    };
    for (const Expected& e : expected) {
        ASSERT_NE(e.node, nullptr);
        EXPECT_EQ(e.node->getModificationTime(), e.time);
        EXPECT_EQ(e.node->getMode(), e.mode);
    }
}

TEST_F(KeptEntries, UnchangedSaveGivesEveryEntryBackAsItWas)
{
    PackagePtr package = openOriginal();
    saveAs(*package, m_saved);

    const ArchiveRecords original = recordsOf(m_original);
    const ArchiveRecords saved = recordsOf(m_saved);
    EXPECT_EQ(saved.comment, toHex("the archive comment"));
    EXPECT_EQ(saved.comment, original.comment);
    ASSERT_EQ(original.entries.size(), 5u);
    // Each entry: its stored bytes, CRC, sizes, time, attributes, system,
    // comment and extra fields (Info-ZIP's time stamps and owner ids).
    EXPECT_EQ(saved.entries, original.entries);
    EXPECT_EQ(zipinfoLines(m_saved), zipinfoLines(m_original));
    EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(m_saved)).exitCode, 0);
}

TEST_F(KeptEntries, EditedArchiveKeepsWhatWasNotEditedAndReadsRightEverywhere)
{
    const std::int64_t before = Velk::OS::defaultEnv().currentTime();
    PackagePtr package = openOriginal();
    ZipFolder& root = *package->getRoot();
    // Changed: rewritten. Moved and renamed: the script. New: one part with
    // a time and mode of its own.
    ZipPart& changed = *root.getPart(L"private.txt");
    changed.seek(0, Sarn::IBinaryStreamBase::eSeekEnd);
    changed.writeByteArray("more\n", 5);
    ZipFolder& bin = *root.createFolder(L"bin");
    ASSERT_TRUE(root.getPart(L"run.sh")->copyTo(&bin));
    ASSERT_TRUE(root.deletePart(L"run.sh"));
    bin.getPart(L"run.sh")->setName(L"start.sh", false);
    ZipPart& added = velk_test::addPart(*root.getFolder(L"sub"), L"new.txt", "a new part\n");
    added.setModificationTime(kScriptTime + 100);
    added.setMode(0640);
    saveAs(*package, m_saved);

    const ArchiveRecords original = recordsOf(m_original);
    const ArchiveRecords saved = recordsOf(m_saved);
    EXPECT_EQ(saved.comment, original.comment);

    // The changed part: new bytes, its mode and comment, the time of the save.
    const EntryRecord& rewritten = entryNamed(saved, "private.txt");
    EXPECT_EQ(rewritten.content, toHex(kPrivate + "more\n"));
    EXPECT_EQ(rewritten.externalAttr, entryNamed(original, "private.txt").externalAttr);
    EXPECT_EQ(rewritten.comment, toHex("keep out"));
    EXPECT_NE(rewritten.dateTime, entryNamed(original, "private.txt").dateTime);
    PackagePtr reopened;
    {
        Package::EZipStatus status = Package::eZipOk;
        reopened.reset(Package::open(velk_test::widen(m_saved).c_str(), status));
        ASSERT_EQ(status, Package::eZipOk);
    }
    const std::int64_t written = reopened->getRoot()->getPart(L"private.txt")->getModificationTime();
    EXPECT_GE(written, before);
    EXPECT_LE(written, Velk::OS::defaultEnv().currentTime());

    // The moved, renamed script: the very entry it was, under its new name.
    EXPECT_EQ(entryNamed(saved, "bin/start.sh"), entryNamed(original, "run.sh"));
    // Not edited: as they were.
    for (const char* name : {"sub/", "empty/", "sub/big.txt"})
        EXPECT_EQ(entryNamed(saved, name), entryNamed(original, name)) << name;
    // The new part: its own time and mode, given the regular-file type.
    const EntryRecord& fresh = entryNamed(saved, "sub/new.txt");
    EXPECT_EQ(fresh.content, toHex("a new part\n"));
    EXPECT_EQ(fresh.externalAttr, std::to_string(0100640u << 16));
    EXPECT_EQ(fresh.dateTime, enginewrite::pythonDosDateTime(kScriptTime + 100));

    // Every tool tests it and extracts the right files.
    for (const std::string& command : {"unzip -tq " + shellQuoted(m_saved), "7z t -bd " + shellQuoted(m_saved)}) {
        const auto run = runCommand(command + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    }
    const std::string out = m_dir.file("out");
    const auto run = runCommand("7z x -bd " + shellQuoted(m_saved) + " -o" + shellQuoted(out) + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(velk_test::readFileBytes(out + "/private.txt"), kPrivate + "more\n");
    EXPECT_EQ(velk_test::readFileBytes(out + "/bin/start.sh"), kScript);
    EXPECT_EQ(velk_test::readFileBytes(out + "/sub/big.txt"), velk_test::repetitiveText(60000));
    EXPECT_EQ(velk_test::readFileBytes(out + "/sub/new.txt"), "a new part\n");
}

// Times and modes that the host sets, read by Python and zipinfo, and by the
// package again.
TEST(HostTimesAndModes, SetOnesReachTheToolsAndComeBack)
{
    TempDir dir;
    const std::string path = dir.file("set.zip");
    // 2030-01-02 03:04:06 UTC: within the extended time stamp's range.
    constexpr std::int64_t kTime = 1893553446;
    {
        PackagePtr package = velk_test::createPackage();
        ZipFolder& root = *package->getRoot();
        ZipFolder& folder = *root.createFolder(L"locked");
        folder.setMode(0700);
        folder.setModificationTime(kTime);
        ZipPart& tool = velk_test::addPart(folder, L"tool", "#!/bin/sh\n");
        tool.setMode(0100750);
        tool.setModificationTime(kTime + 2);
        // A time set and taken back: the time of the save.
        ZipPart& plain = velk_test::addPart(root, L"plain.txt", "plain\n");
        plain.setModificationTime(kTime);
        plain.setModificationTime(ZipData::kTimeOfSave);
        EXPECT_EQ(plain.getModificationTime(), ZipData::kTimeOfSave);
        EXPECT_EQ(plain.getMode(), ZipData::kDefaultMode);
        Package::EZipStatus status = Package::eZipOk;
        ASSERT_TRUE(package->saveAs(velk_test::widen(path).c_str(), status));
    }

    const ArchiveRecords records = recordsOf(path);
    EXPECT_EQ(entryNamed(records, "locked/").externalAttr, std::to_string((040700u << 16) | 0x10));
    EXPECT_EQ(entryNamed(records, "locked/").dateTime, enginewrite::pythonDosDateTime(kTime));
    EXPECT_EQ(entryNamed(records, "locked/tool").externalAttr, std::to_string(0100750u << 16));
    EXPECT_EQ(entryNamed(records, "locked/tool").dateTime, enginewrite::pythonDosDateTime(kTime + 2));
    EXPECT_EQ(entryNamed(records, "plain.txt").externalAttr, std::to_string(0100644u << 16));
    const std::vector<std::string> lines = zipinfoLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 10), "-rw-r--r--");
    EXPECT_EQ(lines[1].substr(0, 10), "-rwxr-x---");
    EXPECT_NE(lines[1].find("30-Jan-02 03:04"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].substr(0, 10), "drwx------");

    Package::EZipStatus status = Package::eZipOk;
    PackagePtr reopened(Package::open(velk_test::widen(path).c_str(), status));
    ASSERT_EQ(status, Package::eZipOk);
    const ZipFolder& folder = *reopened->getRoot()->getFolder(L"locked");
    EXPECT_EQ(folder.getModificationTime(), kTime);
    EXPECT_EQ(folder.getMode(), 040700u);
    EXPECT_EQ(folder.part(0)->getModificationTime(), kTime + 2);
    EXPECT_EQ(folder.part(0)->getMode(), 0100750u);
}

} // namespace
