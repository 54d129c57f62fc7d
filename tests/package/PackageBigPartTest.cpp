// A part large enough to be deflated and inflated in pieces: progress moves
// within it, a cancel stops it before it ends and leaves nothing behind, and
// a damaged one does not open.
#include "tests/fixtures/CodecThreads.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/package/BigPart.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipProgress;
using Velk::Serialization::ZipProgressCallback;
using velk_test::PackagePtr;
using velk_test::TempDir;
using Package = Velk::Serialization::ZipPackage;
using velk_test::bigPackage;
using velk_test::compressibleContent;
using velk_test::kBigBytes;

// Every report; refuses the first one that lies within the big part when
// `cancelInside` is set.
struct Recorder
{
    bool cancelInside = false;
    std::vector<ZipProgress> reports;

    ZipProgressCallback callback()
    {
        return [this](const ZipProgress& progress) {
            reports.push_back(progress);
            return !(cancelInside && within(progress));
        };
    }
    // True for a report made while the big part (the second) was under way.
    static bool within(const ZipProgress& progress)
    {
        return progress.entriesDone == 1 && progress.bytesDone > progress.bytesTotal - kBigBytes &&
               progress.bytesDone < progress.bytesTotal;
    }
    std::size_t reportsWithin() const
    {
        return static_cast<std::size_t>(std::count_if(reports.begin(), reports.end(), within));
    }
};

enum class Content
{
    eDeflated, // deflated in pieces
    eStored    // noise that deflating does not make smaller
};

struct BigCase
{
    const char* name;
    Content content;
    const char* threads;
};

class BigPart : public ::testing::TestWithParam<BigCase>
{
protected:
    void SetUp() override
    {
        m_threads.emplace(GetParam().threads);
        m_content = GetParam().content == Content::eDeflated ? compressibleContent()
                                                             : velk_test::noiseBytes(kBigBytes, 3);
    }
    void TearDown() override { m_threads.reset(); }

    std::optional<velk_test::CodecThreads> m_threads;

    TempDir m_dir;
    std::string m_content;
};

TEST_P(BigPart, ProgressMovesWithinThePartOnSaveAndOpen)
{
    PackagePtr package = bigPackage(m_content);
    const std::wstring path = m_dir.wideFile("a.zip");
    Recorder saving;
    Package::EZipStatus status = Package::eZipOk;
    ASSERT_TRUE(package->saveAs(path.c_str(), status, saving.callback()));
    // A report for every few MiB of the part, rising.
    EXPECT_GE(saving.reportsWithin(), 3u);
    for (std::size_t i = 1; i < saving.reports.size(); ++i)
        EXPECT_GE(saving.reports[i].bytesDone, saving.reports[i - 1].bytesDone);
    EXPECT_EQ(saving.reports.back().bytesDone, saving.reports.back().bytesTotal);

    Recorder opening;
    PackagePtr opened(Package::open(path.c_str(), status, opening.callback()));
    ASSERT_TRUE(opened);
    EXPECT_GE(opening.reportsWithin(), 3u);
    for (std::size_t i = 1; i < opening.reports.size(); ++i)
        EXPECT_GE(opening.reports[i].bytesDone, opening.reports[i - 1].bytesDone);
    EXPECT_EQ(opening.reports.back().bytesDone, opening.reports.back().bytesTotal);
    const auto entries = velk_test::readArchive(velk_test::readFileBytes(m_dir.file("a.zip")));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[2].data == m_content);
}

TEST_P(BigPart, ACancelWithinThePartStopsItAndLeavesNothingBehind)
{
    const std::string path = m_dir.file("a.zip");
    PackagePtr old = velk_test::createPackage();
    velk_test::addPart(*old->getRoot(), L"old.txt", "the archive as it was");
    const std::string oldBytes = velk_test::savedBytes(*old);
    velk_test::writeFileBytes(path, oldBytes);

    PackagePtr package = bigPackage(m_content);
    Recorder saving;
    saving.cancelInside = true;
    Package::EZipStatus status = Package::eZipOk;
    EXPECT_FALSE(package->saveAs(m_dir.wideFile("a.zip").c_str(), status, saving.callback()));
    EXPECT_EQ(status, Package::eZipSaveAsFailed);
    // The refusal was the last report: the rest of the part was not done.
    ASSERT_FALSE(saving.reports.empty());
    EXPECT_TRUE(Recorder::within(saving.reports.back()));
    EXPECT_EQ(saving.reportsWithin(), 1u);
    EXPECT_EQ(velk_test::readFileBytes(path), oldBytes);
    EXPECT_EQ(velk_test::directoryListing(m_dir.path()), std::vector<std::string>{"a.zip"});

    Recorder inMemory;
    inMemory.cancelInside = true;
    unsigned char* buffer = nullptr;
    EXPECT_EQ(package->saveToMemory(&buffer, status, inMemory.callback()), 0u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(Recorder::within(inMemory.reports.back()));

    // Opening the whole archive, cancelled within the part.
    const std::string archive = velk_test::savedBytes(*package);
    velk_test::writeFileBytes(m_dir.file("b.zip"), archive);
    Recorder opening;
    opening.cancelInside = true;
    PackagePtr opened(Package::open(m_dir.wideFile("b.zip").c_str(), status, opening.callback()));
    EXPECT_FALSE(opened);
    EXPECT_EQ(status, Package::eZipOpenFailed);
    EXPECT_TRUE(Recorder::within(opening.reports.back()));
    EXPECT_EQ(opening.reportsWithin(), 1u);
}

const BigCase kBigCases[] = {
    {"DeflatedOneThread", Content::eDeflated, "1"},
    {"DeflatedFourThreads", Content::eDeflated, "4"},
    {"StoredOneThread", Content::eStored, "1"},
    {"StoredFourThreads", Content::eStored, "4"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BigPart, ::testing::ValuesIn(kBigCases),
                         [](const ::testing::TestParamInfo<BigCase>& info) { return std::string(info.param.name); });

// A flipped byte within the part's compressed data, or a CRC-32 that is not
// the data's, makes the open fail, from a file and from a buffer.
TEST(BigPartArchive, DamageWithinThePartFailsTheOpen)
{
    TempDir dir;
    const std::string archive = velk_test::savedWithThreads("1", *bigPackage(compressibleContent()));
    const std::string name = "data/big.bin";
    const std::size_t local = archive.find(name) - 30;
    const std::size_t central = archive.rfind(name) - 46;
    std::vector<std::pair<const char*, std::function<void(std::string&)>>> damages = {
        {"flipped data byte", [&](std::string& bytes) { bytes[local + 30 + name.size() + archive.size() / 2] ^= 0x5a; }},
        {"wrong CRC-32",
         [&](std::string& bytes) {
             bytes[local + 14] ^= 1;
             bytes[central + 16] ^= 1;
         }},
    };
    for (const auto& [what, damage] : damages) {
        std::string damaged = archive;
        damage(damaged);
        for (const char* threads : {"1", "4"}) {
            const velk_test::CodecThreads codecThreads(threads);
            Package::EZipStatus status = Package::eZipOk;
            EXPECT_FALSE(velk_test::openFromBytes(damaged, status)) << what << ", threads " << threads;
            EXPECT_EQ(status, Package::eZipOpenFailed) << what;
            velk_test::writeFileBytes(dir.file("damaged.zip"), damaged);
            PackagePtr opened(Package::open(dir.wideFile("damaged.zip").c_str(), status));
            EXPECT_FALSE(opened) << what << ", threads " << threads;
        }
    }
}

} // namespace
