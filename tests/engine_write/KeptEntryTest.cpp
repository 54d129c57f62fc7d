// The record an open keeps of each entry: every field a writer uses comes
// back exactly, and an entry without a comment or extra fields keeps no
// block for them.
#include "AllocationProbe.h"
#include "ZipFileHeader.h"
#include "ZipKeptEntry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct KeptCase
{
    const char* label;
    std::string comment;
    std::string localExtra;
    std::string centralExtra;
    std::optional<std::int64_t> time;
};

CZipFileHeader headerOf(const KeptCase& c)
{
    CZipFileHeader header;
    header.m_versionMadeBy = 0x031e;
    header.m_flags = 0x0808;
    header.m_method = 8;
    header.m_dosTime = 0x6a3b;
    header.m_dosDate = 0x5821;
    header.m_crc32 = 0xdeadbeef;
    header.m_compressedSize = 0x1'2345'6789ull;
    header.m_uncompressedSize = 0x2'3456'789aull;
    header.m_internalAttributes = 1;
    header.m_externalAttributes = 0x81a40020;
    header.m_systemAttributes = 0100644;
    header.m_modificationTime = c.time;
    header.m_comment = c.comment;
    header.m_localExtra = c.localExtra;
    header.m_centralExtra = c.centralExtra;
    return header;
}

class KeptEntryFields : public testing::TestWithParam<KeptCase>
{
};

TEST_P(KeptEntryFields, ComeBackExactlyAndOnlyTextsTakeABlock)
{
    const KeptCase& c = GetParam();
    const CZipFileHeader header = headerOf(c);
    velk_test::probe::resetMeter();
    const CZipKeptEntry kept(header, nullptr);
    const bool hasTexts = !c.comment.empty() || !c.localExtra.empty() || !c.centralExtra.empty();
    EXPECT_EQ(velk_test::probe::allocationCount(), hasTexts ? 1u : 0u);
    const std::size_t textBytes = c.comment.size() + c.localExtra.size() + c.centralExtra.size();
    EXPECT_EQ(velk_test::probe::requestedBytes(), textBytes);

    const CZipFileHeader back = kept.header();
    EXPECT_EQ(back.m_versionMadeBy, header.m_versionMadeBy);
    EXPECT_EQ(back.m_flags, header.m_flags);
    EXPECT_EQ(back.m_method, header.m_method);
    EXPECT_EQ(back.m_dosTime, header.m_dosTime);
    EXPECT_EQ(back.m_dosDate, header.m_dosDate);
    EXPECT_EQ(back.m_crc32, header.m_crc32);
    EXPECT_EQ(back.m_compressedSize, header.m_compressedSize);
    EXPECT_EQ(back.m_uncompressedSize, header.m_uncompressedSize);
    EXPECT_EQ(back.m_internalAttributes, header.m_internalAttributes);
    EXPECT_EQ(back.m_externalAttributes, header.m_externalAttributes);
    EXPECT_EQ(back.m_systemAttributes, header.m_systemAttributes);
    EXPECT_EQ(back.m_modificationTime, c.time);
    EXPECT_EQ(back.m_comment, c.comment);
    EXPECT_EQ(back.m_localExtra, c.localExtra);
    EXPECT_EQ(back.m_centralExtra, c.centralExtra);
    EXPECT_EQ(kept.modificationTime(), header.GetModificationTime());
    EXPECT_EQ(kept.crc32(), header.m_crc32);
    EXPECT_EQ(kept.systemAttributes(), header.m_systemAttributes);
}

// Texts with zero bytes inside, of the largest length a record holds, and
// each alone, so that a mix-up of the three lengths shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptEntryFields,
    testing::Values(KeptCase{"Plain", "", "", "", std::nullopt},
                    KeptCase{"TimeStampOnly", "", "", "", std::int64_t{1'700'000'000}},
                    KeptCase{"NegativeTime", "", "", "", std::int64_t{-86'400}},
                    KeptCase{"CommentOnly", "a comment", "", "", std::nullopt},
                    KeptCase{"LocalExtraOnly", "", std::string("UT\x05\0\x01\0\0\0\0", 9), "", std::nullopt},
                    KeptCase{"CentralExtraOnly", "", "", std::string("ux\x0b\0\x01\x04\xe8\x03", 8), std::nullopt},
                    KeptCase{"AllThree", "c", std::string("\0\1\2", 3), std::string("\3\0", 2), std::int64_t{5}},
                    KeptCase{"LongestTexts", std::string(65535, 'c'), std::string(65535, 'l'),
                             std::string(65535, 'x'), std::nullopt}),
    [](const testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.label); });

} // namespace
