// Saving on the codec worker pool under injected write failures: with eight
// threads a save that fails at a given write reports the same status as the
// same save on one thread, leaves the old archive byte for byte as it was
// and no temporary file; a save that gets through writes the same content
// whatever the number of threads. The package is large enough to fill more
// than one batch of parallel work and several pieces of output, one part
// larger than a piece.
#include "tests/fixtures/CodecThreads.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

namespace {

using velk_test::PackageHandle;
using velk_test::TempDir;
using velk_test::ZipPackage;

constexpr int kParts = 9;
constexpr std::size_t kPartBytes = 1024 * 1024;

// Incompressible parts of 2 MiB, one of 5 MiB, and compressible ones of 1 MiB.
std::string partBytes(int i)
{
    if (i == 4)
        return velk_test::noiseBytes(5 * kPartBytes, static_cast<unsigned>(i));
    return i % 3 == 0 ? velk_test::noiseBytes(2 * kPartBytes, static_cast<unsigned>(i))
                      : velk_test::repetitiveText(kPartBytes);
}

std::size_t entriesIn(const std::string& directory)
{
    std::size_t count = 0;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

struct Outcome
{
    bool saved;
    ZipPackage::EZipStatus status;
    // The part contents of the saved archive, or the old archive's bytes.
    std::map<std::string, std::string> content;
    std::size_t files;
};

// Saves a fresh large package over an existing archive with write `step`
// failing, on `threads` codec threads.
Outcome saveWithFailure(const char* threads, std::uint64_t step)
{
    const TempDir dir;
    const std::string target = dir.file("big.zip");
    const std::string oldBytes = "not yet replaced";
    velk_test::writeFileBytes(target, oldBytes);

    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const PackageHandle package(ZipPackage::create(velk_test::widen(target).c_str(), status));
    for (int i = 0; i < kParts; ++i) {
        const std::string bytes = partBytes(i);
        const std::wstring name = L"part" + std::to_wstring(i);
        package->getRoot()->createPart(name.c_str())->writeByteArray(bytes.data(),
                                                                      static_cast<std::uint32_t>(bytes.size()));
    }

    Outcome outcome{false, status, {}, 0};
    {
        const velk_test::CodecThreads codecThreads(threads);
        velk_test::FaultInjectingEnv env;
        env.failWrite(step);
        outcome.saved = Velk::Serialization::ZipPackageTestAccess::save(env, *package, status);
        outcome.status = status;
    }
    outcome.files = entriesIn(dir.path());
    const std::string archive = velk_test::readFileBytes(target);
    if (!outcome.saved) {
        EXPECT_TRUE(archive == oldBytes) << "the old archive changed";
        outcome.content = {{"old", archive}};
        return outcome;
    }
    const PackageHandle reopened = velk_test::openBytes(archive, status);
    EXPECT_NE(reopened, nullptr);
    if (reopened != nullptr)
        outcome.content = velk_test::partContents(*reopened->getRoot());
    return outcome;
}

TEST(PoolFault, FailingWritesGiveTheSameOutcomeOnEightThreadsAsOnOne)
{
    // Each write of the save fails in turn, until one past the last lets
    // the save through.
    std::uint64_t failures = 0;
    for (std::uint64_t step = 0;; ++step) {
        ASSERT_LT(step, 100u) << "a save that never gets through";
        SCOPED_TRACE("write failure at step " + std::to_string(step));
        const Outcome serial = saveWithFailure("1", step);
        const Outcome parallel = saveWithFailure("8", step);
        EXPECT_EQ(parallel.saved, serial.saved);
        EXPECT_EQ(parallel.status, serial.status);
        EXPECT_EQ(parallel.status, serial.saved ? ZipPackage::eZipOk : ZipPackage::eZipSaveFailed);
        // The archive alone: no temporary file beside it.
        EXPECT_EQ(parallel.files, 1u);
        EXPECT_EQ(serial.files, 1u);
        EXPECT_TRUE(parallel.content == serial.content) << "the saves left different archives";
        if (serial.saved)
            break;
        ++failures;
    }
    // The output spans several pieces, so failures come in the middle of
    // the entries too, not only at the first write and at the end.
    EXPECT_GE(failures, 3u);
}

} // namespace
