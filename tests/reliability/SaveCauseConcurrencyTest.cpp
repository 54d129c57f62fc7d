// Saves of one package on several threads at once, some failing and some
// not: each save's outcome is its own, and the package's last save fault
// is one of theirs, whole (never a mix of two), read while saves go on.
#include "tests/fixtures/TempDir.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using velk_test::PackageHandle;
using velk_test::TempDir;
using velk_test::ZipPackage;

constexpr int kThreads = 4;
constexpr int kRounds = 20;

TEST(SaveCauseConcurrency, SavesAtOnceEachTellTheirOwnOutcome)
{
    TempDir dir;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle package(ZipPackage::create(status));
    package->getRoot()->createFolder(L"docs")->createPart(L"note")->writeByteArray("content", 7);
    ZipPackage* const shared = package.get();
    const std::string missingFolder = dir.file("missing");

    std::atomic<int> unexpected{0};
    std::atomic<bool> saving{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads save where no folder is, odd ones into the test's.
            const bool failing = t % 2 == 0;
            const std::string target =
                (failing ? missingFolder : dir.path()) + "/t" + std::to_string(t) + ".zip";
            for (int round = 0; round < kRounds; ++round) {
                ZipPackage::EZipStatus saveStatus = ZipPackage::eZipOk;
                if (shared->saveAs(velk_test::widen(target).c_str(), saveStatus) == failing)
                    ++unexpected;
            }
        });
    }
    // Each fault read while the saves run is none or a whole one.
    std::thread reader([&] {
        while (saving.load()) {
            const Velk::Serialization::ZipSaveFault fault = shared->lastSaveFault();
            if (!fault.operation.empty() && (fault.operation != "create the temporary file" ||
                                             fault.path.rfind(missingFolder + "/.t", 0) != 0))
                ++unexpected;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    saving = false;
    reader.join();
    EXPECT_EQ(unexpected.load(), 0);
}

} // namespace
