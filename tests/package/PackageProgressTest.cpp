// The progress callbacks of open and the saves: what they are told, with
// one codec thread and with several, and what cancelling leaves behind.
#include "tests/fixtures/CodecThreads.h"
#include "tests/fixtures/TempDir.h"
#include "tests/package/PackageHelpers.h"

#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipProgress;
using Velk::Serialization::ZipProgressCallback;
using velk_test::PackagePtr;
using velk_test::TempDir;
using Package = Velk::Serialization::ZipPackage;

// Saves and opens one sample package with a recording callback and checks the ZipProgress values
// it receives, both for runs that finish and for runs the callback refuses. sample builds the
// package and gives the byte total that the reports must reach, Recorder keeps the reports and can
// refuse one, and expectCompleteReports judges a finished run. The cancelling tests instead count
// the reports and look at the status, the output pointer and the files in the directory.
// PackageProgress runs each test with the codec thread setting "1" and again with "4".
constexpr std::uint64_t kParts = 300;

// A package of kParts parts of differing sizes, some several MiB, in a few
// folders; gives the parts' total bytes.
PackagePtr sample(std::uint64_t& bytes)
{
    PackagePtr package = velk_test::createPackage();
    Velk::Serialization::ZipFolder* folder = package->getRoot();
    bytes = 0;
    for (std::uint64_t i = 0; i < kParts; ++i) {
        if (i % 100 == 0)
            folder = package->getRoot()->createFolder((L"f" + std::to_wstring(i)).c_str());
        // Six parts, i = 7, 57, 107, 157, 207 and 257, get 3 MiB + i bytes; the others grow from
        // 100 bytes at i = 0 to 100 + 299 * 37 = 11163 at i = 299, so every folder mixes small and
        // large parts.
        const std::size_t size = i % 50 == 7 ? (3u << 20) + i : 100 + i * 37;
        std::string content(size, '\0');
        for (std::size_t b = 0; b < size; ++b)
            content[b] = static_cast<char>('a' + (b * 31 + i) % 23);
        velk_test::addPart(*folder, (L"part" + std::to_wstring(i)).c_str(), content);
        bytes += size;
    }
    return package;
}

// Every report, and a callback that refuses the one numbered `cancelAt`
// (from 0, the report before the work starts).
struct Recorder
{
    std::vector<ZipProgress> reports;
    std::size_t cancelAt = ~std::size_t{0};

    ZipProgressCallback callback()
    {
        // Holds a pointer to this Recorder, so the Recorder must stay in place for as long as the
        // callback can be called.
        return [this](const ZipProgress& progress) {
            // The report is stored before the comparison, so size() - 1 is its own number and a
            // refused report is kept as well. With the default cancelAt no number matches and the
            // work runs on.
            reports.push_back(progress);
            return reports.size() - 1 != cancelAt;
        };
    }
};

// The reports run from nothing done to everything done, never backwards.
void expectCompleteReports(const std::vector<ZipProgress>& reports, std::uint64_t bytes)
{
    // front() and back() below need a report to exist. A failed ASSERT returns from this function
    // only, and the calling test runs on.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().entriesDone, 0u);
    EXPECT_EQ(reports.front().bytesDone, 0u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].entriesTotal, kParts);
        EXPECT_EQ(reports[i].bytesTotal, bytes);
        if (i > 0) {
            EXPECT_GE(reports[i].entriesDone, reports[i - 1].entriesDone);
            EXPECT_GE(reports[i].bytesDone, reports[i - 1].bytesDone);
        }
    }
    EXPECT_EQ(reports.back().entriesDone, kParts);
    EXPECT_EQ(reports.back().bytesDone, bytes);
}

class PackageProgress : public ::testing::TestWithParam<const char*>
{
protected:
    const velk_test::CodecThreads m_threads{GetParam()};
    TempDir m_dir;
};

TEST_P(PackageProgress, OpenAndSaveReportEveryPartAndByte)
{
    std::uint64_t bytes = 0;
    PackagePtr package = sample(bytes);
    const std::wstring path = m_dir.wideFile("a.zip");

    Recorder saving;
    Package::EZipStatus status = Package::eZipOk;
    ASSERT_TRUE(package->saveAs(path.c_str(), status, saving.callback()));
    expectCompleteReports(saving.reports, bytes);

    Recorder inMemory;
    unsigned char* buffer = nullptr;
    const std::uint32_t size = package->saveToMemory(&buffer, status, inMemory.callback());
    ASSERT_NE(size, 0u);
    package->releaseBuffer(buffer);
    expectCompleteReports(inMemory.reports, bytes);

    Recorder opening;
    PackagePtr opened(Package::open(path.c_str(), status, opening.callback()));
    ASSERT_TRUE(opened);
    expectCompleteReports(opening.reports, bytes);
}

TEST_P(PackageProgress, ACancelledOpenGivesNoPackage)
{
    std::uint64_t bytes = 0;
    const std::string archive = velk_test::savedBytes(*sample(bytes));
    velk_test::writeFileBytes(m_dir.file("a.zip"), archive);
    // Refusing report 0 stops the work before it starts; refusing report 1 stops it at the next
    // report, so two reports are expected then.
    for (std::size_t cancelAt : {0u, 1u}) {
        Recorder opening;
        opening.cancelAt = cancelAt;
        Package::EZipStatus status = Package::eZipOk;
        PackagePtr opened(Package::open(m_dir.wideFile("a.zip").c_str(), status, opening.callback()));
        EXPECT_FALSE(opened) << cancelAt;
        EXPECT_EQ(status, Package::eZipOpenFailed);
        // No report follows the refusal.
        EXPECT_EQ(opening.reports.size(), cancelAt + 1);

        // open takes a non-const pointer, so each turn hands it a fresh copy and the archive
        // itself stays as saved.
        std::string copy = archive;
        Recorder fromBuffer;
        fromBuffer.cancelAt = cancelAt;
        PackagePtr buffered(Package::open(reinterpret_cast<unsigned char*>(copy.data()),
                                          static_cast<unsigned>(copy.size()), status, fromBuffer.callback()));
        EXPECT_FALSE(buffered);
        EXPECT_EQ(status, Package::eZipOpenFailed);
    }
}

TEST_P(PackageProgress, ACancelledSaveLeavesTheOldArchive)
{
    const std::string path = m_dir.file("a.zip");
    PackagePtr old = velk_test::createPackage();
    velk_test::addPart(*old->getRoot(), L"old.txt", "the archive as it was");
    const std::string oldBytes = velk_test::savedBytes(*old);
    velk_test::writeFileBytes(path, oldBytes);

    std::uint64_t bytes = 0;
    PackagePtr package = sample(bytes);
    for (std::size_t cancelAt : {0u, 1u}) {
        Recorder saving;
        saving.cancelAt = cancelAt;
        Package::EZipStatus status = Package::eZipOk;
        EXPECT_FALSE(package->saveAs(m_dir.wideFile("a.zip").c_str(), status, saving.callback()));
        EXPECT_EQ(status, Package::eZipSaveAsFailed);
        EXPECT_EQ(saving.reports.size(), cancelAt + 1);
        EXPECT_EQ(velk_test::readFileBytes(path), oldBytes);
        // A single name in the listing also shows that no partly written file was left beside the
        // archive.
        EXPECT_EQ(velk_test::directoryListing(m_dir.path()), std::vector<std::string>{"a.zip"});

        Recorder inMemory;
        inMemory.cancelAt = cancelAt;
        // It only has to be non-null, so that the check below shows the cancelled save setting it
        // to null.
        unsigned char* buffer = reinterpret_cast<unsigned char*>(&status);
        EXPECT_EQ(package->saveToMemory(&buffer, status, inMemory.callback()), 0u);
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(status, Package::eZipSaveAsFailed);
    }

    // save() onto the package's own file, after a change.
    Package::EZipStatus status = Package::eZipOk;
    PackagePtr opened(Package::open(m_dir.wideFile("a.zip").c_str(), status));
    ASSERT_TRUE(opened);
    velk_test::addPart(*opened->getRoot(), L"new.txt", std::string(1u << 20, 'n'));
    Recorder saving;
    saving.cancelAt = 1;
    EXPECT_FALSE(opened->save(status, saving.callback()));
    EXPECT_EQ(status, Package::eZipSaveFailed);
    EXPECT_EQ(velk_test::readFileBytes(path), oldBytes);
    EXPECT_EQ(velk_test::directoryListing(m_dir.path()), std::vector<std::string>{"a.zip"});
    // The same package can be saved after a cancelled save: its old parts must still be readable,
    // and the file now changes because new.txt is added.
    EXPECT_TRUE(opened->save(status));
    EXPECT_NE(velk_test::readFileBytes(path), oldBytes);
}

INSTANTIATE_TEST_SUITE_P(Threads, PackageProgress, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Threads") + info.param;
                         });

} // namespace
