// The kept form of an entry gives back what a writer needs of the record it
// was made from, and nothing of where or under which name the entry was; an
// entry without a comment or extra fields keeps no block for them.
#include "engine/core/ZipKeptEntry.h"
#include "platform/os/Env.h"
#include "tests/engine_write/NamedCase.h"
#include "tests/fixtures/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// A record whose every field holds a value of its own.
ZipEngine::EntryRecord distinctRecord(std::string comment, std::string localExtra, std::string centralExtra)
{
    ZipEngine::EntryRecord entry;
    entry.timeStamp = 1600000000;
    entry.compressedSize = 0x1'0000'0001;
    entry.uncompressedSize = 0x2'0000'0002;
    entry.crc32 = 0xCAFEF00D;
    entry.externalAttributes = 0100640u << 16 | 0x20;
    entry.systemAttributes = 0100640;
    entry.versionMadeBy = 3 << 8 | 63;
    entry.flags = 0x0806;
    entry.method = 8;
    entry.dosTime = 0x1234;
    entry.dosDate = 0x5678;
    entry.internalAttributes = 1;
    entry.localHeaderOffset = 0x3'0000'0003;
    entry.versionNeeded = 45;
    entry.setName(L"dir\\entry.txt");
    entry.comment = std::move(comment);
    entry.localExtra = std::move(localExtra);
    entry.centralExtra = std::move(centralExtra);
    return entry;
}

struct TextsCase
{
    const char* name;
    std::string comment, localExtra, centralExtra;
};

class KeptEntryTexts : public ::testing::TestWithParam<TextsCase>
{
};

TEST_P(KeptEntryTexts, TheRecordGivesBackEveryKeptFieldAndNoPlaceOrName)
{
    const TextsCase& c = GetParam();
    const ZipEngine::EntryRecord entry = distinctRecord(c.comment, c.localExtra, c.centralExtra);
    const auto bytes = std::make_shared<const unsigned char>(0);
    velk_test::probe::resetMeter();
    const CZipKeptEntry kept(entry, bytes);
    // The three texts share one block of their exact size, made only when
    // there is any text.
    const std::size_t textBytes = c.comment.size() + c.localExtra.size() + c.centralExtra.size();
    EXPECT_EQ(velk_test::probe::allocationCount(), textBytes != 0 ? 1u : 0u);
    EXPECT_EQ(velk_test::probe::requestedBytes(), textBytes);

    const ZipEngine::EntryRecord back = kept.record();
    EXPECT_TRUE(static_cast<const ZipEngine::KeptFields&>(back) == entry);
    EXPECT_EQ(back.comment, c.comment);
    EXPECT_EQ(back.localExtra, c.localExtra);
    EXPECT_EQ(back.centralExtra, c.centralExtra);
    EXPECT_TRUE(back.fileName.empty());
    EXPECT_TRUE(back.rawName.empty());
    EXPECT_EQ(back.localHeaderOffset, 0u);
    EXPECT_EQ(back.keptEntry, nullptr);
    EXPECT_EQ(kept.compressed(), bytes.get());
    EXPECT_EQ(kept.modificationTime(Velk::OS::defaultEnv()), 1600000000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeptEntryTexts,
    ::testing::Values(TextsCase{"none", "", "", ""}, TextsCase{"commentOnly", "a comment", "", ""},
                      TextsCase{"localOnly", "", std::string("UT\x05\x00\x01\x00\xE1\xF5\x05", 9), ""},
                      TextsCase{"centralOnly", "", "", std::string("ux\x0B\x00\x01\x04\xE8\x03", 8)},
                      TextsCase{"all", "c", "local", "central"},
                      TextsCase{"longest", std::string(65535, 'c'), std::string(65535, 'l'),
                                std::string(65535, 'x')}),
    enginewrite::CaseName());

TEST(KeptEntry, WithoutATimeStampTheTimeIsTheDosFields)
{
    ZipEngine::EntryRecord entry = distinctRecord("", "", "");
    entry.timeStamp.reset();
    const CZipKeptEntry kept(entry, nullptr);
    EXPECT_FALSE(kept.record().timeStamp.has_value());
    EXPECT_EQ(kept.modificationTime(Velk::OS::defaultEnv()), entry.modificationTime(Velk::OS::defaultEnv()));
    EXPECT_EQ(kept.compressed(), nullptr);
}

} // namespace
