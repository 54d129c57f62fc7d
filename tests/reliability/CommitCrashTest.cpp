// The steps that make a save durable, failed one at a time and followed by
// a simulated power loss (the fault-injecting environment drops whatever
// was not synced: file bytes past their last sync, new names and renames
// in a folder not synced since). A failed step leaves the old archive (or,
// for a new file, nothing) and no temporary file; a failed folder sync,
// which comes after the rename, leaves the new archive in place, and a
// crash then brings back the old one. A save that reported success keeps
// its new archive, complete, through a crash.
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using velk_test::CommitStep;
using velk_test::PackageHandle;
using velk_test::TempDir;
using velk_test::ZipPackage;
using Velk::Serialization::ZipPackageTestAccess;

std::vector<std::string> namesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(velk_test::diskPath(directory)))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

PackageHandle packageOf(const std::wstring& path, char fill)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle package(ZipPackage::create(path.c_str(), status));
    ZipPackage* created = package.get();
    const std::string bytes(50000, fill);
    created->getRoot()->createFolder(L"docs")->createPart(L"body")->writeByteArray(
        bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    created->getRoot()->createPart(L"note")->writeByteArray("note", 4);
    return package;
}

std::map<std::string, std::string> treeAt(const std::string& path)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle opened(ZipPackage::open(velk_test::widen(path).c_str(), status));
    if (opened == nullptr)
        return {{"unreadable", std::to_string(status)}};
    return velk_test::treeDescription(*opened->getRoot());
}

// An archive saved at `old.zip`, and a package of other content to save
// over it (`save`) or as the new file `new.zip` (`saveAs`).
struct CommitScene
{
    TempDir dir;
    std::string target = dir.file("old.zip");
    std::string newTarget = dir.file("new.zip");
    std::string oldBytes;
    PackageHandle package;

    CommitScene()
    {
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        EXPECT_TRUE(packageOf(velk_test::widen(target), 'o')->save(status));
        oldBytes = velk_test::readFileBytes(target);
        package = packageOf(velk_test::widen(target), 'n');
    }
};

struct StepCase
{
    const char* name;
    CommitStep step;
    bool afterRename;
};

const StepCase kSteps[] = {
    {"Sync", CommitStep::sync, false},
    {"Permissions", CommitStep::permissions, false},
    {"Close", CommitStep::close, false},
    {"Rename", CommitStep::rename, false},
    {"FolderSync", CommitStep::folderSync, true},
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

class CommitStepFailure : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(CommitStepFailure, SaveOverAnArchiveKeepsTheOldOneThroughACrash)
{
    const StepCase& c = GetParam();
    CommitScene scene;
    const auto expectedNew = velk_test::treeDescription(*scene.package->getRoot());
    velk_test::FaultInjectingEnv env;
    {
        env.failCommitStep(c.step);
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        EXPECT_FALSE(ZipPackageTestAccess::save(env, *scene.package, status));
        EXPECT_EQ(status, ZipPackage::eZipSaveFailed);
    }
    EXPECT_EQ(namesIn(scene.dir.path()), std::vector<std::string>{"old.zip"});
    if (c.afterRename)
        EXPECT_EQ(treeAt(scene.target), expectedNew); // renamed, not known to be durable
    else
        EXPECT_TRUE(velk_test::readFileBytes(scene.target) == scene.oldBytes);

    env.simulateCrash();
    EXPECT_EQ(namesIn(scene.dir.path()), std::vector<std::string>{"old.zip"});
    EXPECT_TRUE(velk_test::readFileBytes(scene.target) == scene.oldBytes);
}

TEST_P(CommitStepFailure, SaveAsANewFileLeavesNothingThroughACrash)
{
    const StepCase& c = GetParam();
    CommitScene scene;
    velk_test::FaultInjectingEnv env;
    {
        env.failCommitStep(c.step);
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        EXPECT_FALSE(
            ZipPackageTestAccess::saveAs(env, *scene.package, velk_test::widen(scene.newTarget).c_str(), status));
        EXPECT_EQ(status, ZipPackage::eZipSaveAsFailed);
    }
    const std::vector<std::string> afterFailure =
        c.afterRename ? std::vector<std::string>{"new.zip", "old.zip"} : std::vector<std::string>{"old.zip"};
    EXPECT_EQ(namesIn(scene.dir.path()), afterFailure);
    env.simulateCrash();
    EXPECT_EQ(namesIn(scene.dir.path()), std::vector<std::string>{"old.zip"});
    EXPECT_TRUE(velk_test::readFileBytes(scene.target) == scene.oldBytes);
}

INSTANTIATE_TEST_SUITE_P(Steps, CommitStepFailure, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// A save that reported success is durable: after the crash the new archive
// is there, byte for byte as the save left it, and opens with the new tree.
TEST(CommitCrash, ASuccessfulSaveSurvivesACrash)
{
    CommitScene scene;
    const auto expectedNew = velk_test::treeDescription(*scene.package->getRoot());
    velk_test::FaultInjectingEnv env;
    {
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        ASSERT_TRUE(ZipPackageTestAccess::save(env, *scene.package, status));
        ASSERT_TRUE(ZipPackageTestAccess::saveAs(env, *scene.package, velk_test::widen(scene.newTarget).c_str(), status));
    }
    const std::string saved = velk_test::readFileBytes(scene.target);
    const std::string savedAs = velk_test::readFileBytes(scene.newTarget);
    env.simulateCrash();
    EXPECT_EQ(namesIn(scene.dir.path()), (std::vector<std::string>{"new.zip", "old.zip"}));
    EXPECT_TRUE(velk_test::readFileBytes(scene.target) == saved);
    EXPECT_TRUE(velk_test::readFileBytes(scene.newTarget) == savedAs);
    EXPECT_EQ(treeAt(scene.target), expectedNew);
    EXPECT_EQ(treeAt(scene.newTarget), expectedNew);
}

// The crash model itself: bytes written and never synced, and a file whose
// folder was never synced, are gone; a file that existed keeps what it held.
TEST(CommitCrash, TheCrashDropsWhatWasNotSynced)
{
    TempDir dir;
    const std::string kept = dir.file("kept.bin");
    velk_test::writeFileBytes(kept, "durable");
    velk_test::FaultInjectingEnv env;
    {
        std::unique_ptr<Velk::OS::File> file;
        ASSERT_FALSE(env.openFile(kept, Velk::OS::FileAccess::write, Velk::OS::FileCreation::existing, file));
        std::uint64_t end = 0;
        ASSERT_FALSE(file->seek(0, Velk::OS::SeekOrigin::end, end));
        ASSERT_FALSE(file->write(" and not", 8));
        ASSERT_FALSE(file->close());
        ASSERT_FALSE(env.openFile(dir.file("fresh.bin"), Velk::OS::FileAccess::write,
                                  Velk::OS::FileCreation::createExclusive, file));
        ASSERT_FALSE(file->write("synced", 6));
        ASSERT_FALSE(file->sync());
        ASSERT_FALSE(file->close());
    }
    EXPECT_EQ(velk_test::readFileBytes(kept), "durable and not");
    env.simulateCrash();
    EXPECT_EQ(velk_test::readFileBytes(kept), "durable");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kept.bin"});
}

} // namespace
