// What a changed part keeps of its entry's extra fields, checked with the
// real tools. Its time fields (extended timestamp, NTFS, Info-ZIP and
// PKWARE UNIX) all carry the part's new time, so that unzip, zipinfo,
// 7-Zip and Python show one time; an unchanged part keeps its fields as
// they were. Kept fields that would take a changed part's extra block past
// 65,535 bytes give way, and the save succeeds.
#include "platform/os/Env.h"
#include "tests/engine_write/InteropTools.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/ZipFixture.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipFolder.h>
#include <Velk/Serialization/ZipPart.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using enginewrite::runCommand;
using enginewrite::shellQuoted;
using velk_test::PackagePtr;
using velk_test::TempDir;
using velk_test::ZipFixture;
using Package = Velk::Serialization::ZipPackage;

// 2020-06-15 12:30:00 and 2023-11-14 22:13:20 (UTC): even seconds, which
// DOS times hold exactly.
constexpr std::int64_t kOldTime = 1592224200;
constexpr std::int64_t kNewTime = 1700000000;
constexpr std::int64_t kNtfsEpochOffset = 11644473600;

std::string littleEndian(std::uint64_t value, int width)
{
    std::string bytes;
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::uint64_t ntfsTime(std::int64_t posixSeconds)
{
    return static_cast<std::uint64_t>(posixSeconds + kNtfsEpochOffset) * 10000000u;
}

// The NTFS field with its times attribute: modification, access, creation.
std::string ntfsField(std::int64_t time)
{
    std::string data = littleEndian(0, 4) + littleEndian(1, 2) + littleEndian(24, 2);
    for (int i = 0; i < 3; ++i)
        data += littleEndian(ntfsTime(time), 8);
    return ZipFixture::extraField(0x000a, data);
}

// A UNIX field (Info-ZIP 0x5855 or PKWARE 0x000d): access and modification
// time, then `rest` (owner ids, in the local header).
std::string unixField(std::uint16_t id, std::int64_t time, const std::string& rest)
{
    return ZipFixture::extraField(id, littleEndian(static_cast<std::uint64_t>(time), 4) +
                                          littleEndian(static_cast<std::uint64_t>(time), 4) + rest);
}

const std::string kOwnerIds = littleEndian(1000, 2) + littleEndian(100, 2);

// Every time field there is, at `time`; the local header's extended
// timestamp carries the access time as well.
std::string timeFields(std::int64_t time, bool local)
{
    const std::string timestamp =
        local ? ZipFixture::extraField(0x5455, std::string(1, '\x03') + littleEndian(static_cast<std::uint64_t>(time), 4) +
                                                   littleEndian(static_cast<std::uint64_t>(time), 4))
              : ZipFixture::timestampField(static_cast<std::int32_t>(time));
    return ntfsField(time) + unixField(0x5855, time, local ? kOwnerIds : "") +
           unixField(0x000d, time, kOwnerIds) + timestamp;
}

// Two fields of 30,000 and 35,527 bytes: 65,535 bytes with their headers.
const std::string kFirstFiller = ZipFixture::extraField(0xcafe, std::string(30000, 'c'));
const std::string kSecondFiller = ZipFixture::extraField(0xbeef, std::string(35527, 'b'));

// One entry as Python's zipfile reads it (tests/package/entry_records.py).
struct PythonView
{
    std::string dateTime, centralExtra, localExtra, content; // extras and content in hex
};

PythonView pythonView(const std::string& archive, const std::string& name)
{
    const std::string script = std::string(VELK_SOURCE_DIR) + "/tests/package/entry_records.py";
    const auto run = runCommand("python3 " + shellQuoted(script) + " " + shellQuoted(archive) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() >= 14 && f[0] == enginewrite::toHex(name))
            return {f[5], f[10], f[11], f[13]};
    }
    ADD_FAILURE() << "Python lists no " << name << ":\n" << run.output;
    return {};
}

// The word `fromEnd` words before the last of `command`'s output line
// whose last word is `name`.
std::string wordAbout(const std::string& command, const std::string& name, int fromEnd)
{
    const auto run = runCommand(command);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
        if (words.size() > static_cast<std::size_t>(fromEnd) && words.back() == name)
            return words[words.size() - 1 - fromEnd];
    }
    ADD_FAILURE() << "no line about " << name << " in:\n" << run.output;
    return {};
}

// The time each tool shows for the entry, in one form: Y-M-D h:m:s local
// time (unzip -l shows minutes only).
struct ToolTimes
{
    std::string python, unzip, zipinfo, sevenZip;
};

std::string localText(std::int64_t posixSeconds, bool seconds)
{
    Velk::OS::LocalTime t;
    EXPECT_TRUE(Velk::OS::defaultEnv().localTime(posixSeconds, t));
    char text[32];
    if (seconds)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

ToolTimes toolTimes(const std::string& archive, const std::string& name)
{
    ToolTimes times;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char text[32];
    if (std::sscanf(pythonView(archive, name).dateTime.c_str(), "%d-%d-%d-%d-%d-%d", &y, &mo, &d, &h, &mi, &s) == 6) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        times.python = text;
    }
    const std::string q = shellQuoted(archive);
    times.unzip = wordAbout("unzip -l " + q, name, 2) + " " + wordAbout("unzip -l " + q, name, 1);
    const std::string decimal = wordAbout("zipinfo -T " + q, name, 1); // yyyymmdd.hhmmss
    if (decimal.size() == 15)
        times.zipinfo = decimal.substr(0, 4) + "-" + decimal.substr(4, 2) + "-" + decimal.substr(6, 2) + " " +
                        decimal.substr(9, 2) + ":" + decimal.substr(11, 2) + ":" + decimal.substr(13, 2);
    // 7-Zip's technical listing: "Path = name", then "Modified = Y-M-D h:m:s.fraction".
    const auto run = runCommand("7z l -slt " + q);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream lines(run.output);
    bool inEntry = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Path = ", 0) == 0)
            inEntry = line == "Path = " + name;
        else if (inEntry && line.rfind("Modified = ", 0) == 0)
            times.sevenZip = line.substr(11, 19);
    }
    return times;
}

void expectShownEverywhere(const std::string& archive, const std::string& name, std::int64_t time)
{
    const ToolTimes times = toolTimes(archive, name);
    const std::string expected = localText(time, true);
    EXPECT_EQ(times.python, expected) << name;
    EXPECT_EQ(times.unzip, localText(time, false)) << name;
    EXPECT_EQ(times.zipinfo, expected) << name;
    EXPECT_EQ(times.sevenZip, expected) << name;
}

// The fields of an extra block given in hex, by id, in order.
std::vector<std::pair<std::uint16_t, std::string>> fieldsOf(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    std::vector<std::pair<std::uint16_t, std::string>> fields;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        const std::uint16_t id = static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
        const std::size_t size = byte(at + 2) | byte(at + 3) << 8;
        fields.emplace_back(id, bytes.substr(at + 4, size));
        at += 4 + size;
    }
    return fields;
}

std::vector<std::uint16_t> idsOf(const std::string& hex)
{
    std::vector<std::uint16_t> ids;
    for (const auto& field : fieldsOf(hex))
        ids.push_back(field.first);
    return ids;
}

std::uint64_t valueAt(const std::string& data, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(data.at(at + i));
    return value;
}

// Each time field of the block (hex) carries `time`, but the NTFS
// creation time, which stays `created`; owner ids stay.
void expectTimeFields(const std::string& hex, std::int64_t time, std::int64_t created, const char* where)
{
    int seen = 0;
    for (const auto& [id, data] : fieldsOf(hex)) {
        SCOPED_TRACE(std::string(where) + " field " + std::to_string(id));
        switch (id) {
        case 0x5455:
            ASSERT_EQ(data.size(), 5u); // the modification time only
            EXPECT_EQ(valueAt(data, 1, 4), static_cast<std::uint64_t>(time));
            break;
        case 0x000a:
            ASSERT_EQ(data.size(), 32u);
            EXPECT_EQ(valueAt(data, 8, 8), ntfsTime(time));
            EXPECT_EQ(valueAt(data, 16, 8), ntfsTime(time));
            EXPECT_EQ(valueAt(data, 24, 8), ntfsTime(created));
            break;
        case 0x5855:
        case 0x000d:
            ASSERT_GE(data.size(), 8u);
            EXPECT_EQ(valueAt(data, 0, 4), static_cast<std::uint64_t>(time));
            EXPECT_EQ(valueAt(data, 4, 4), static_cast<std::uint64_t>(time));
            if (data.size() > 8) {
                EXPECT_EQ(data.substr(8), kOwnerIds);
            }
            break;
        default:
            ADD_FAILURE() << "an unexpected field";
        }
        ++seen;
    }
    EXPECT_EQ(seen, 4) << where;
}

class ChangedEntries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZipFixture fixture;
        for (const char* name : {"changed.txt", "kept.txt"}) {
            velk_test::FixtureEntry& entry = fixture.addFile(name, std::string(name) + " as it was\n", 8);
            entry.centralExtra = timeFields(kOldTime, false);
            entry.localExtra = timeFields(kOldTime, true);
        }
        velk_test::FixtureEntry& full = fixture.addFile("full.txt", "full of fields\n");
        full.centralExtra = kFirstFiller + kSecondFiller;
        full.localExtra = kFirstFiller + kSecondFiller;
        fixture.writeTo(m_original);
    }

    // Opens the original, appends `more` to the part `name`, gives it the
    // new time and saves the package as m_saved.
    void saveChanged(const wchar_t* name, const std::string& more)
    {
        Package::EZipStatus status = Package::eZipOk;
        PackagePtr package(Package::open(velk_test::widen(m_original).c_str(), status));
        ASSERT_NE(package, nullptr) << status;
        Velk::Serialization::ZipPart& part = *package->getRoot()->getPart(name);
        part.seek(0, Sarn::IBinaryStreamBase::eSeekEnd);
        part.writeByteArray(more.data(), static_cast<std::uint32_t>(more.size()));
        part.setModificationTime(kNewTime);
        ASSERT_TRUE(package->saveAs(velk_test::widen(m_saved).c_str(), status)) << status;
    }

    TempDir m_dir;
    const std::string m_original = m_dir.file("original.zip");
    const std::string m_saved = m_dir.file("saved.zip");
};

TEST_F(ChangedEntries, TheOriginalShowsItsTimeEverywhere)
{
    // What the other test compares with: every tool reads the fields.
    expectShownEverywhere(m_original, "changed.txt", kOldTime);
    ASSERT_EQ(kFirstFiller.size() + kSecondFiller.size(), 65535u);
}

TEST_F(ChangedEntries, EveryTimeFieldCarriesTheNewTimeAndTheToolsAgree)
{
    ASSERT_NO_FATAL_FAILURE(saveChanged(L"changed.txt", "and more\n"));

    const PythonView saved = pythonView(m_saved, "changed.txt");
    expectTimeFields(saved.centralExtra, kNewTime, kOldTime, "central");
    expectTimeFields(saved.localExtra, kNewTime, kOldTime, "local");
    expectShownEverywhere(m_saved, "changed.txt", kNewTime);
    // The unchanged part keeps its fields and its time.
    const PythonView kept = pythonView(m_saved, "kept.txt");
    EXPECT_EQ(kept.centralExtra, enginewrite::toHex(timeFields(kOldTime, false)));
    EXPECT_EQ(kept.localExtra, enginewrite::toHex(timeFields(kOldTime, true)));
    expectShownEverywhere(m_saved, "kept.txt", kOldTime);
    EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(m_saved)).exitCode, 0);
}

TEST_F(ChangedEntries, KeptFieldsThatNoLongerFitGiveWay)
{
    ASSERT_NO_FATAL_FAILURE(saveChanged(L"full.txt", "changed\n"));

    // The new timestamp first, then the kept fields while they fit.
    const PythonView saved = pythonView(m_saved, "full.txt");
    const std::vector<std::uint16_t> expected{0x5455, 0xcafe};
    EXPECT_EQ(idsOf(saved.centralExtra), expected);
    EXPECT_EQ(idsOf(saved.localExtra), expected);
    EXPECT_EQ(saved.content, enginewrite::toHex("full of fields\nchanged\n"));
    EXPECT_EQ(runCommand("unzip -tq " + shellQuoted(m_saved)).exitCode, 0);
    expectShownEverywhere(m_saved, "full.txt", kNewTime);

    // And the package reads it back.
    Package::EZipStatus status = Package::eZipOk;
    PackagePtr reopened(Package::open(velk_test::widen(m_saved).c_str(), status));
    ASSERT_NE(reopened, nullptr) << status;
    EXPECT_EQ(reopened->getRoot()->getPart(L"full.txt")->size(), 23u);
}

} // namespace
