// Saving and opening under injected faults. Writes fail at every step of a
// save in turn, and the file size is capped, until the save succeeds: each
// failed save reports its status, leaves the old archive byte for byte as it
// was and leaves no temporary file, whichever call the failure surfaces from
// (a save writes its output in pieces of a few MiB). Allocations fail at every step of open,
// save and saveToMemory in turn: std::bad_alloc reaches the caller, nothing
// leaks (the sanitizer's leak check), and a package that the failed
// operation does not consume still saves the same content.
#include "tests/fixtures/AllocationProbe.h"
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TestContent.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using velk_test::PackageHandle;
using velk_test::TempDir;
using velk_test::ZipFolder;
using velk_test::ZipPackage;
using Velk::Serialization::ZipPackageTestAccess;

std::vector<std::string> listing(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void fill(ZipFolder& root, int variant)
{
    ZipFolder* docs = root.createFolder(L"docs");
    ZipFolder* deep = docs->createFolder(L"deep");
    for (int i = 0; i < 3; ++i) {
        const std::wstring name = L"part" + std::to_wstring(i) + L"-" + std::to_wstring(variant);
        std::string bytes(std::size_t(40000) * (i + 1), static_cast<char>('a' + variant + i));
        for (std::size_t j = 0; j < bytes.size(); j += 7)
            bytes[j] = static_cast<char>(j * 31 + variant);
        (i % 2 ? deep : docs)->createPart(name.c_str())->writeByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    root.createPart(L"empty");
}

PackageHandle filledPackage(const std::wstring& path, int variant)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle package(path.empty() ? ZipPackage::create(status) : ZipPackage::create(path.c_str(), status));
    fill(*package->getRoot(), variant);
    return package;
}

// A package to save over an archive that already exists at `target`.
struct SaveScene
{
    TempDir dir;
    std::string target = dir.file("package.zip");
    std::string oldBytes;
    PackageHandle package;

    SaveScene()
    {
        PackageHandle old = filledPackage(velk_test::widen(target), 0);
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        EXPECT_TRUE(old->save(status));
        oldBytes = velk_test::readFileBytes(target);
        package = filledPackage(velk_test::widen(target), 1);
    }
};

struct SavePath
{
    const char* name;
    ZipPackage::EZipStatus failure;
    std::function<bool(Velk::OS::Env&, ZipPackage&, const std::string&, ZipPackage::EZipStatus&)> save;
};

void PrintTo(const SavePath& path, std::ostream* out)
{
    *out << path.name;
}

std::vector<SavePath> savePaths()
{
    return {
        {"Save", ZipPackage::eZipSaveFailed,
         [](Velk::OS::Env& env, ZipPackage& package, const std::string&, ZipPackage::EZipStatus& status) {
             return ZipPackageTestAccess::save(env, package, status);
         }},
        {"SaveAs", ZipPackage::eZipSaveAsFailed,
         [](Velk::OS::Env& env, ZipPackage& package, const std::string& target, ZipPackage::EZipStatus& status) {
             return ZipPackageTestAccess::saveAs(env, package, velk_test::widen(target).c_str(), status);
         }},
    };
}

class SaveFaultTest : public ::testing::TestWithParam<SavePath>
{
};

TEST_P(SaveFaultTest, WriteFailingAtEveryStepKeepsTheOldArchive)
{
    const SavePath& path = GetParam();
    SaveScene scene;
    // A part larger than a piece of output, so that the save spans several
    // writes: what comes before it, its data, the rest.
    const std::string large = velk_test::noiseBytes(5u << 20, 7);
    scene.package->getRoot()->createPart(L"large")->writeByteArray(large.data(),
                                                                   static_cast<std::uint32_t>(large.size()));
    std::uint64_t failures = 0;
    for (std::uint64_t step = 0;; ++step) {
        ASSERT_LT(step, 10000u) << "a save that never gets through";
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        bool saved = false;
        {
            velk_test::FaultInjectingEnv env;
            env.failWrite(step);
            saved = path.save(env, *scene.package, scene.target, status);
        }
        if (saved) {
            EXPECT_EQ(status, ZipPackage::eZipOk);
            break;
        }
        ++failures;
        EXPECT_EQ(status, path.failure) << "write " << step;
        EXPECT_TRUE(velk_test::readFileBytes(scene.target) == scene.oldBytes) << "write " << step;
        EXPECT_EQ(listing(scene.dir.path()), std::vector<std::string>{"package.zip"}) << "write " << step;
    }
    EXPECT_GE(failures, 3u);
    RecordProperty("injected_write_failures", static_cast<int>(failures));
    // The save that got through wrote the new tree.
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle reopened(ZipPackage::open(velk_test::widen(scene.target).c_str(), status));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(velk_test::treeDescription(*reopened->getRoot()), velk_test::treeDescription(*scene.package->getRoot()));
}

// The save of an opened package whose parts are unchanged writes their kept
// bytes from where they lie, gathered with the records into few writes:
// whichever of them fails, the old archive stays, and the save that gets
// through writes the archive a save into memory gives.
TEST_P(SaveFaultTest, WriteFailingAtEveryStepOfAnUnchangedSaveKeepsTheOldArchive)
{
    const SavePath& path = GetParam();
    TempDir dir;
    const std::string target = dir.file("package.zip");
    {
        PackageHandle old = filledPackage(velk_test::widen(target), 0);
        // Kept bytes past a piece of output: a stored part and a deflated one.
        const std::string noise = velk_test::noiseBytes(5u << 20, 3);
        const std::string text(6u << 20, 'z');
        old->getRoot()->createPart(L"noise")->writeByteArray(noise.data(), static_cast<std::uint32_t>(noise.size()));
        old->getRoot()->createPart(L"text")->writeByteArray(text.data(), static_cast<std::uint32_t>(text.size()));
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        ASSERT_TRUE(old->save(status));
    }
    const std::string oldBytes = velk_test::readFileBytes(target);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle opened(ZipPackage::open(velk_test::widen(target).c_str(), status));
    ASSERT_NE(opened, nullptr);
    const std::string expected = velk_test::saveBytes(*opened, status);
    ASSERT_FALSE(expected.empty());
    std::uint64_t failures = 0;
    for (std::uint64_t step = 0;; ++step) {
        ASSERT_LT(step, 10000u) << "a save that never gets through";
        bool saved = false;
        {
            velk_test::FaultInjectingEnv env;
            env.failWrite(step);
            saved = path.save(env, *opened, target, status);
        }
        if (saved)
            break;
        ++failures;
        EXPECT_EQ(status, path.failure) << "write " << step;
        EXPECT_TRUE(velk_test::readFileBytes(target) == oldBytes) << "write " << step;
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"package.zip"}) << "write " << step;
    }
    EXPECT_GE(failures, 2u);
    EXPECT_TRUE(velk_test::readFileBytes(target) == expected);
}

#if defined(_WIN32)
TEST_P(SaveFaultTest, FileSizeLimitKeepsTheOldArchive)
{
    GTEST_SKIP() << "Windows has no file size limit per process (RLIMIT_FSIZE) and no fork; the injected write "
                    "failures cover a full device there";
}
#else
// In a child process with the file size capped at `limit` bytes (SIGXFSZ
// ignored, so writes past the cap fail with EFBIG): 0 when the save failed
// with the path's status, 1 when it failed otherwise, 2 when it succeeded.
int saveUnderSizeLimit(const SavePath& path, SaveScene& scene, rlim_t limit)
{
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{limit, limit};
        setrlimit(RLIMIT_FSIZE, &cap);
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        const bool saved = path.save(Velk::OS::defaultEnv(), *scene.package, scene.target, status);
        _exit(saved ? 2 : (status == path.failure ? 0 : 1));
    }
    int wait = 0;
    waitpid(child, &wait, 0);
    return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
}

TEST_P(SaveFaultTest, FileSizeLimitKeepsTheOldArchive)
{
    const SavePath& path = GetParam();
    SaveScene scene;
    const std::string full = velk_test::saveBytes(*scene.package, *std::make_unique<ZipPackage::EZipStatus>());
    ASSERT_FALSE(full.empty());
    for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(30), rlim_t(full.size() / 2),
                               rlim_t(full.size() - 23), rlim_t(full.size() - 1)}) {
        EXPECT_EQ(saveUnderSizeLimit(path, scene, limit), 0) << "limit " << limit;
        EXPECT_TRUE(velk_test::readFileBytes(scene.target) == scene.oldBytes) << "limit " << limit;
        EXPECT_EQ(listing(scene.dir.path()), std::vector<std::string>{"package.zip"}) << "limit " << limit;
    }
    EXPECT_EQ(saveUnderSizeLimit(path, scene, rlim_t(full.size())), 2);
}
#endif

INSTANTIATE_TEST_SUITE_P(Package, SaveFaultTest, ::testing::ValuesIn(savePaths()),
                         [](const ::testing::TestParamInfo<SavePath>& info) { return info.param.name; });

// Runs `operation` with the Nth allocation failing, N = 0, 1, ... until it
// succeeds; `afterFailure` checks the state each failure left. Gives the
// number of failures injected. The operations run through the probe's
// environment, so that in-memory file buffers fail too.
std::uint64_t exhaustEveryAllocation(const std::function<void()>& operation, const std::function<void()>& afterFailure)
{
    std::uint64_t failures = 0;
    for (std::uint64_t n = 0;; ++n) {
        EXPECT_LT(n, 100000u) << "an operation that never gets through";
        if (n >= 100000u)
            break;
        bool threw = false;
        velk_test::probe::failAfter(n);
        try {
            operation();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        velk_test::probe::disarm();
        if (!threw)
            break;
        ++failures;
        afterFailure();
    }
    return failures;
}

std::string archiveBytes()
{
    PackageHandle package = filledPackage(std::wstring(), 2);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    return velk_test::saveBytes(*package, status);
}

// Opens `archive` from a buffer with each allocation in turn failing: every
// failure gives no package, and the open that gets through loads the tree
// that an open without failures loads. Gives the number of failures.
std::uint64_t openFromBufferAtEveryAllocation(std::string archive)
{
    const auto expected = velk_test::treeDescription(*velk_test::openBytes(archive, *std::make_unique<ZipPackage::EZipStatus>())->getRoot());
    PackageHandle opened;
    const std::uint64_t failures = exhaustEveryAllocation(
        [&] {
            ZipPackage::EZipStatus status = ZipPackage::eZipOk;
            opened.reset(ZipPackageTestAccess::open(velk_test::probe::env(),
                                                    reinterpret_cast<unsigned char*>(archive.data()),
                                                    static_cast<unsigned int>(archive.size()), status));
        },
        [&] { EXPECT_EQ(opened, nullptr); });
    EXPECT_NE(opened, nullptr);
    if (opened) {
        EXPECT_EQ(velk_test::treeDescription(*opened->getRoot()), expected);
    }
    return failures;
}

TEST(MemoryExhaustionTest, OpenFromBufferAtEveryAllocation)
{
    const std::uint64_t failures = openFromBufferAtEveryAllocation(archiveBytes());
    EXPECT_GT(failures, 10u);
    RecordProperty("injected_allocation_failures", static_cast<int>(failures));
}

// Parts large enough together that their contents get a block mapped from
// the system, which the sweep fails as well.
TEST(MemoryExhaustionTest, OpenIntoAMappedBlockAtEveryAllocation)
{
    PackageHandle source(ZipPackage::create(*std::make_unique<ZipPackage::EZipStatus>()));
    for (unsigned i = 0; i < 3; ++i) {
        const std::string bytes = i == 1 ? velk_test::noiseBytes(400u << 10, i) : velk_test::repetitiveText(400u << 10);
        const std::wstring name = L"part" + std::to_wstring(i);
        source->getRoot()->createPart(name.c_str())->writeByteArray(bytes.data(),
                                                                     static_cast<std::uint32_t>(bytes.size()));
    }
    const std::uint64_t failures =
        openFromBufferAtEveryAllocation(velk_test::saveBytes(*source, *std::make_unique<ZipPackage::EZipStatus>()));
    EXPECT_GT(failures, 10u);
    RecordProperty("injected_allocation_failures", static_cast<int>(failures));
}

TEST(MemoryExhaustionTest, OpenFromPathAtEveryAllocation)
{
    TempDir dir;
    velk_test::writeFileBytes(dir.file("in.zip"), archiveBytes());
    const std::wstring path = velk_test::widen(dir.file("in.zip"));
    PackageHandle opened;
    const std::uint64_t failures = exhaustEveryAllocation(
        [&] {
            ZipPackage::EZipStatus status = ZipPackage::eZipOk;
            opened.reset(ZipPackageTestAccess::open(velk_test::probe::env(), path.c_str(), status));
        },
        [&] { EXPECT_EQ(opened, nullptr); });
    EXPECT_GT(failures, 10u);
    RecordProperty("injected_allocation_failures", static_cast<int>(failures));
    EXPECT_NE(opened, nullptr);
}

// A package under test keeps saving the same content after each failure.
void expectSavesUnchanged(ZipPackage& package, const std::map<std::string, std::string>& expected)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    const std::string bytes = velk_test::saveBytes(package, status);
    ASSERT_EQ(status, ZipPackage::eZipOk);
    PackageHandle reopened = velk_test::openBytes(bytes, status);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(velk_test::treeDescription(*reopened->getRoot()), expected);
}

TEST(MemoryExhaustionTest, SaveToMemoryAtEveryAllocation)
{
    PackageHandle package = filledPackage(std::wstring(), 3);
    const auto expected = velk_test::treeDescription(*package->getRoot());
    std::string saved;
    const std::uint64_t failures = exhaustEveryAllocation(
        [&] {
            ZipPackage::EZipStatus status = ZipPackage::eZipOk;
            saved = velk_test::saveBytes(*package, status, velk_test::probe::env());
        },
        [&] { expectSavesUnchanged(*package, expected); });
    EXPECT_GT(failures, 10u);
    RecordProperty("injected_allocation_failures", static_cast<int>(failures));
    EXPECT_FALSE(saved.empty());
}

TEST(MemoryExhaustionTest, SaveToPathAtEveryAllocation)
{
    SaveScene scene;
    const auto expected = velk_test::treeDescription(*scene.package->getRoot());
    bool saved = false;
    const std::uint64_t failures = exhaustEveryAllocation(
        [&] {
            ZipPackage::EZipStatus status = ZipPackage::eZipOk;
            saved = ZipPackageTestAccess::save(velk_test::probe::env(), *scene.package, status);
        },
        [&] {
            EXPECT_TRUE(velk_test::readFileBytes(scene.target) == scene.oldBytes);
            EXPECT_EQ(listing(scene.dir.path()), std::vector<std::string>{"package.zip"});
            expectSavesUnchanged(*scene.package, expected);
        });
    EXPECT_GT(failures, 10u);
    RecordProperty("injected_allocation_failures", static_cast<int>(failures));
    EXPECT_TRUE(saved);
}

} // namespace
