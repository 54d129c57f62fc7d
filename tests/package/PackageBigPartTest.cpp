// A part large enough to be deflated and inflated in pieces: progress moves
// within it, a cancel stops it before it ends and leaves nothing behind, the
// archive is the same on every thread count and every ZIP tool reads it,
// and a damaged one does not open.
#include "InteropTools.h"
#include "PackageHelpers.h"
#include "ProcessEnvironment.h"
#include "TempDir.h"
#include "TestContent.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipProgress;
using Velk::Serialization::ZipProgressCallback;
using velk_test::PackagePtr;
using velk_test::TempDir;
using Package = Velk::Serialization::ZipPackage;

// Above the size from which parts go in pieces (16 MiB), with pieces of
// 256 KiB for deflating and 4 MiB for inflating.
constexpr std::size_t kBigBytes = (24u << 20) + 12345;

// Noise and text in turns of 64 KiB: it deflates to about half, so the
// part is deflated, at a cost a test can afford.
std::string compressibleContent()
{
    constexpr std::size_t kTurn = 64u << 10;
    const std::string noise = velk_test::noiseBytes(kBigBytes / 2 + kTurn, 7);
    const std::string text = velk_test::repetitiveText(kBigBytes / 2 + kTurn);
    std::string content;
    content.reserve(kBigBytes);
    for (std::size_t turn = 0; content.size() < kBigBytes; ++turn) {
        const std::size_t take = std::min(kTurn, kBigBytes - content.size());
        content.append(turn % 2 == 0 ? noise : text, turn / 2 * kTurn, take);
    }
    return content;
}

// A package of one small part and the big one, whose content is `content`.
PackagePtr bigPackage(const std::string& content)
{
    PackagePtr package = velk_test::createPackage();
    velk_test::addPart(*package->getRoot(), L"small.txt", "before the big one");
    velk_test::addPart(*package->getRoot()->createFolder(L"data"), L"big.bin", content);
    return package;
}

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
        velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", GetParam().threads);
        m_content = GetParam().content == Content::eDeflated ? compressibleContent()
                                                             : velk_test::noiseBytes(kBigBytes, 3);
    }
    void TearDown() override { velk_test::removeEnvironmentVariable("VELKARCHIVE_THREADS"); }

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

std::uint32_t load32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The big part's compressed bytes in `archive`: what follows its local
// header (the entries' times are the times of the saves, which may differ).
std::string bigPartData(const std::string& archive)
{
    const std::size_t local = archive.find("data/big.bin") - 30;
    const std::size_t data = local + 30 + (load32(archive, local + 26) & 0xffff) + (load32(archive, local + 28) & 0xffff);
    return archive.substr(data, load32(archive, local + 18));
}

class BigPartArchive : public ::testing::Test
{
protected:
    void TearDown() override { velk_test::removeEnvironmentVariable("VELKARCHIVE_THREADS"); }

    // The package saved with `threads` codec threads.
    std::string savedOn(const char* threads, Package& package)
    {
        velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", threads);
        return velk_test::savedBytes(package);
    }

    TempDir m_dir;
};

TEST_F(BigPartArchive, IsTheSameOnEveryThreadCountAndReadByEveryTool)
{
    const std::string content = compressibleContent();
    PackagePtr package = bigPackage(content);
    const std::string archive = savedOn("1", *package);
    EXPECT_TRUE(bigPartData(savedOn("2", *package)) == bigPartData(archive));
    EXPECT_TRUE(bigPartData(savedOn("8", *package)) == bigPartData(archive));
    // Deflated: much smaller than the part.
    EXPECT_LT(archive.size(), kBigBytes * 3 / 4);

    const std::string path = m_dir.file("big.zip");
    velk_test::writeFileBytes(path, archive);
    const enginewrite::PythonListing listing = enginewrite::listWithPython(path, enginewrite::PythonCheck::eTestOnly);
    EXPECT_TRUE(listing.testzipOk);
    ASSERT_EQ(listing.entries.size(), 3u);
    EXPECT_EQ(listing.entries[2].name, "data/big.bin");
    EXPECT_EQ(listing.entries[2].compressType, 8u);
    EXPECT_EQ(listing.entries[2].fileSize, kBigBytes);
    const std::string quoted = enginewrite::shellQuoted(path);
    velk_test::writeFileBytes(m_dir.file("content"), content);
    const auto unzipped = enginewrite::runCommand("unzip -p " + quoted + " data/big.bin | cmp - " +
                                                  enginewrite::shellQuoted(m_dir.file("content")));
    EXPECT_EQ(unzipped.exitCode, 0) << unzipped.output;
    const auto tested = enginewrite::runCommand("unzip -t -qq " + quoted);
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const auto sevenZip = enginewrite::runCommand("7z t -bd " + quoted);
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
    const auto bsdtar = enginewrite::runCommand("bsdtar -xOf " + quoted + " data/big.bin | cmp - " +
                                                enginewrite::shellQuoted(m_dir.file("content")));
    EXPECT_EQ(bsdtar.exitCode, 0) << bsdtar.output;

    // And the package itself, inflating in pieces, reads it back.
    Package::EZipStatus status = Package::eZipOk;
    PackagePtr opened = velk_test::openFromBytes(archive, status);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(velk_test::savedBytes(*opened) == archive);
}

// A flipped byte within the part's compressed data, or a CRC-32 that is not
// the data's, makes the open fail, from a file and from a buffer.
TEST_F(BigPartArchive, DamageWithinThePartFailsTheOpen)
{
    const std::string archive = savedOn("1", *bigPackage(compressibleContent()));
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
            velk_test::setEnvironmentVariable("VELKARCHIVE_THREADS", threads);
            Package::EZipStatus status = Package::eZipOk;
            EXPECT_FALSE(velk_test::openFromBytes(damaged, status)) << what << ", threads " << threads;
            EXPECT_EQ(status, Package::eZipOpenFailed) << what;
            velk_test::writeFileBytes(m_dir.file("damaged.zip"), damaged);
            PackagePtr opened(Package::open(m_dir.wideFile("damaged.zip").c_str(), status));
            EXPECT_FALSE(opened) << what << ", threads " << threads;
        }
    }
}

} // namespace
