// Why a save failed, as the host reads it: a table of failures, injected
// through the fault-injecting environment (a write, each step of committing
// the new file) or met on disk (a folder that does not exist, a file where a
// folder should be, a folder that may not be written), each made to happen
// under a package's save() and saveAs() and an editor's commit(). The fault
// names the step, the file it failed on and the system's own words for the
// error (the message of the injected error code, or of the error the system
// gives for the same request made directly), and tells whether the new
// archive had already taken the target's place. Failures of the library's
// own (a name too long, a cancel, no path) are told in its words.
#include "tests/fixtures/FaultInjectingEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/access/ZipEditorTestAccess.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/reliability/ReliabilitySupport.h"

#include <Velk/Serialization/ZipEditor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Velk::Serialization::ZipEditor;
using Velk::Serialization::ZipEditorTestAccess;
using Velk::Serialization::ZipPackageTestAccess;
using Velk::Serialization::ZipSaveFault;
using velk_test::CommitStep;
using velk_test::FaultInjectingEnv;
using velk_test::PackageHandle;
using velk_test::TempDir;
using velk_test::ZipPackage;

constexpr const char* kOldBytes = "the archive that was there";

// Where the fault's path must point.
enum class FaultPath
{
    target,
    temporaryFile, // the new file beside the target
    folder         // the folder that holds the target
};

// One way for a save to fail. `prepare` makes the scene in `dir` and gives
// the target; `expected` is the error the system gives (or was made to
// give) for the failing step.
struct SaveFailure
{
    const char* name;
    const char* operation;
    FaultPath path;
    std::function<std::string(TempDir& dir, FaultInjectingEnv& env, std::error_code& expected)> prepare;
    bool targetReplaced = false;
};

void PrintTo(const SaveFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

// An archive file at `name` in `dir`, for the failures that need a target.
std::string existingTarget(TempDir& dir)
{
    const std::string target = dir.file("package.zip");
    velk_test::writeFileBytes(target, kOldBytes);
    return target;
}

// The error the system gives for creating a file at `path`, asked directly.
std::error_code errorCreating(const std::string& path)
{
    std::unique_ptr<Velk::OS::File> file;
    return Velk::OS::defaultEnv().openFile(path, Velk::OS::FileAccess::write, Velk::OS::FileCreation::createExclusive,
                                           file);
}

// A folder's path without the separators after its last name.
std::string withoutTrailingSeparators(std::string path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// A commit step made to fail with `error`.
SaveFailure failingStep(const char* name, CommitStep step, const char* operation, FaultPath path, std::errc error,
                        bool targetReplaced = false)
{
    return {name, operation, path,
            [step, error](TempDir& dir, FaultInjectingEnv& env, std::error_code& expected) {
                expected = std::make_error_code(error);
                env.failCommitStep(step, expected);
                return existingTarget(dir);
            },
            targetReplaced};
}

// A target below `folder` of `dir`, where creating a file fails as it does.
SaveFailure failingFolder(const char* name, std::function<void(const std::string& folder)> makeFolder)
{
    return {name, "create the temporary file", FaultPath::temporaryFile,
            [makeFolder](TempDir& dir, FaultInjectingEnv&, std::error_code& expected) {
                const std::string folder = dir.file("folder");
                makeFolder(folder);
                expected = errorCreating(folder + "/probe");
                return folder + "/package.zip";
            }};
}

std::vector<SaveFailure> saveFailures()
{
    return {
        {"Write", "write", FaultPath::target,
         [](TempDir& dir, FaultInjectingEnv& env, std::error_code& expected) {
             expected = std::make_error_code(std::errc::no_space_on_device);
             env.failWrite(0, expected);
             return existingTarget(dir);
         }},
        failingStep("Sync", CommitStep::sync, "sync the temporary file", FaultPath::temporaryFile, std::errc::io_error),
        failingStep("Permissions", CommitStep::permissions, "set the temporary file's permissions",
                    FaultPath::temporaryFile, std::errc::operation_not_permitted),
        failingStep("Close", CommitStep::close, "close the temporary file", FaultPath::temporaryFile,
                    std::errc::no_space_on_device),
        failingStep("Rename", CommitStep::rename, "rename over the target", FaultPath::target,
                    std::errc::permission_denied),
        failingStep("FolderSync", CommitStep::folderSync, "sync the folder", FaultPath::folder, std::errc::io_error,
                    true),
        failingFolder("MissingFolder", [](const std::string&) {}),
        failingFolder("FileInPlaceOfTheFolder",
                      [](const std::string& folder) { velk_test::writeFileBytes(folder, "a file"); }),
        failingFolder("ReadOnlyFolder",
                      [](const std::string& folder) {
                          std::filesystem::create_directory(velk_test::diskPath(folder));
                          std::filesystem::permissions(velk_test::diskPath(folder),
                                                       std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
                      }),
    };
}

// A way of saving: gives whether it saved and the fault it left.
struct Saver
{
    const char* name;
    std::function<bool(Velk::OS::Env& env, const std::string& target, ZipSaveFault& fault)> save;
};

void PrintTo(const Saver& saver, std::ostream* out)
{
    *out << saver.name;
}

PackageHandle packageToSave(const std::wstring& path)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    PackageHandle package(path.empty() ? ZipPackage::create(status) : ZipPackage::create(path.c_str(), status));
    package->getRoot()->createFolder(L"docs")->createPart(L"note")->writeByteArray("new content", 11);
    return package;
}

struct EditorDeleter
{
    void operator()(ZipEditor* editor) const { ZipEditor::destroy(editor); }
};

std::vector<Saver> savers()
{
    return {
        {"PackageSave",
         [](Velk::OS::Env& env, const std::string& target, ZipSaveFault& fault) {
             PackageHandle package = packageToSave(velk_test::widen(target));
             ZipPackage::EZipStatus status = ZipPackage::eZipOk;
             const bool saved = ZipPackageTestAccess::save(env, *package, status);
             EXPECT_EQ(status, saved ? ZipPackage::eZipOk : ZipPackage::eZipSaveFailed);
             fault = package->lastSaveFault();
             return saved;
         }},
        {"PackageSaveAs",
         [](Velk::OS::Env& env, const std::string& target, ZipSaveFault& fault) {
             PackageHandle package = packageToSave(std::wstring());
             ZipPackage::EZipStatus status = ZipPackage::eZipOk;
             const bool saved = ZipPackageTestAccess::saveAs(env, *package, velk_test::widen(target).c_str(), status);
             EXPECT_EQ(status, saved ? ZipPackage::eZipOk : ZipPackage::eZipSaveAsFailed);
             fault = package->lastSaveFault();
             return saved;
         }},
        {"EditorCommit",
         [](Velk::OS::Env& env, const std::string& target, ZipSaveFault& fault) {
             std::unique_ptr<ZipEditor, EditorDeleter> editor(ZipEditor::create(velk_test::widen(target).c_str()));
             std::string text;
             EXPECT_TRUE(editor->addFromMemory(L"docs\\note", "new content", 11, ZipEditor::kTimeOfCommit,
                                               ZipEditor::kDefaultMode, text))
                 << text;
             const bool saved = ZipEditorTestAccess::commit(env, *editor, text);
             fault = editor->lastCommitFault();
             // The call's own text says the same as the fault.
             if (!saved) {
                 EXPECT_NE(text.find(fault.message), std::string::npos) << text;
             }
             return saved;
         }},
    };
}

class SaveCauseTable : public ::testing::TestWithParam<std::tuple<SaveFailure, Saver>>
{
};

TEST_P(SaveCauseTable, NamesTheStepThePathAndTheSystemsWords)
{
    const auto& [failure, saver] = GetParam();
    TempDir dir;
    ZipSaveFault fault;
    std::error_code expected;
    std::string target;
    bool saved = false;
    {
        FaultInjectingEnv env;
        target = failure.prepare(dir, env, expected);
        if (!expected)
            GTEST_SKIP() << "the system lets this process create files there";
        saved = saver.save(env, target, fault);
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(fault.operation, failure.operation);
    EXPECT_EQ(fault.message, expected.message());
    EXPECT_EQ(fault.errorNumber, expected.default_error_condition().value());
    EXPECT_NE(fault.errorNumber, 0);
    EXPECT_EQ(fault.targetReplaced, failure.targetReplaced);
    switch (failure.path) {
    case FaultPath::target:
        EXPECT_EQ(fault.path, target);
        break;
    case FaultPath::temporaryFile: {
        // Beside the target, named after it, and gone again.
        const std::string folder = target.substr(0, target.size() - std::string("package.zip").size());
        EXPECT_EQ(fault.path.rfind(folder + ".package.zip.", 0), 0u) << fault.path;
        EXPECT_FALSE(std::filesystem::exists(velk_test::diskPath(fault.path))) << fault.path;
        break;
    }
    case FaultPath::folder:
        EXPECT_EQ(withoutTrailingSeparators(fault.path), withoutTrailingSeparators(dir.path()));
        break;
    }
    // Only a failure after the rename leaves the new archive in the target's
    // place; every other leaves what was there.
    if (std::filesystem::exists(velk_test::diskPath(target))) {
        if (failure.targetReplaced)
            EXPECT_NE(velk_test::readFileBytes(target), kOldBytes);
        else
            EXPECT_EQ(velk_test::readFileBytes(target), kOldBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, SaveCauseTable, ::testing::Combine(::testing::ValuesIn(saveFailures()),
                                                                      ::testing::ValuesIn(savers())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The library's own failures, told in its words; a later save that succeeds
// clears the fault.
TEST(SaveCause, ALibrarysOwnFailureIsToldInItsWordsAndASuccessClearsIt)
{
    TempDir dir;
    const std::string target = dir.file("package.zip");
    PackageHandle package = packageToSave(velk_test::widen(target));
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    EXPECT_TRUE(package->lastSaveFault().operation.empty());

    ZipPackage* const saving = package.get();
    const std::wstring longName(ZipPackage::kMaxEntryNameLength + 1, L'n');
    saving->getRoot()->createPart(longName.c_str());
    EXPECT_FALSE(saving->save(status));
    EXPECT_EQ(saving->lastSaveFault().operation, "write the archive");
    EXPECT_EQ(saving->lastSaveFault().path, target);
    EXPECT_EQ(saving->lastSaveFault().message, "entry name longer than 259 characters: " + std::string(260, 'n'));
    EXPECT_EQ(saving->lastSaveFault().errorNumber, 0);
    unsigned char* buffer = nullptr;
    EXPECT_EQ(saving->saveToMemory(&buffer, status), 0u);
    EXPECT_EQ(saving->lastSaveFault().operation, "write the archive");
    EXPECT_EQ(saving->lastSaveFault().path, "");
    saving->getRoot()->deletePart(longName.c_str());

    const auto cancel = [](const Velk::Serialization::ZipProgress&) { return false; };
    EXPECT_FALSE(saving->save(status, cancel));
    EXPECT_EQ(saving->lastSaveFault().message, "cancelled");
    EXPECT_FALSE(std::filesystem::exists(velk_test::diskPath(target)));

    PackageHandle pathless = packageToSave(std::wstring());
    EXPECT_FALSE(pathless->save(status));
    EXPECT_EQ(pathless->lastSaveFault().operation, "write the archive");
    EXPECT_EQ(pathless->lastSaveFault().message, "no file path to save to");
    EXPECT_FALSE(pathless->saveAs(nullptr, status));
    EXPECT_EQ(pathless->lastSaveFault().message, "no file path to save to");

    ASSERT_TRUE(saving->save(status));
    EXPECT_TRUE(saving->lastSaveFault().operation.empty());
    EXPECT_TRUE(saving->lastSaveFault().message.empty());
    const std::uint32_t size = saving->saveToMemory(&buffer, status);
    EXPECT_NE(size, 0u);
    saving->releaseBuffer(buffer);
    EXPECT_TRUE(saving->lastSaveFault().operation.empty());
}

TEST(SaveCause, EachCommitOfAnEditorTellsItsOwnOutcome)
{
    TempDir dir;
    const std::string target = dir.file("edited.zip");
    std::unique_ptr<ZipEditor, EditorDeleter> editor(ZipEditor::create(velk_test::widen(target).c_str()));
    std::string text;
    ASSERT_TRUE(editor->addFromMemory(L"a", "a", 1, ZipEditor::kTimeOfCommit, ZipEditor::kDefaultMode, text));
    {
        FaultInjectingEnv env;
        env.failCommitStep(CommitStep::rename, std::make_error_code(std::errc::permission_denied));
        EXPECT_FALSE(ZipEditorTestAccess::commitAs(env, *editor, velk_test::widen(target).c_str(), text));
    }
    EXPECT_EQ(editor->lastCommitFault().operation, "rename over the target");
    ASSERT_TRUE(editor->commitAs(velk_test::widen(target).c_str(), text)) << text;
    EXPECT_TRUE(editor->lastCommitFault().operation.empty());
    EXPECT_FALSE(editor->writeTo(ZipEditor::Sink(), text));
    EXPECT_EQ(editor->lastCommitFault().operation, "write the archive");
    EXPECT_EQ(editor->lastCommitFault().path, "");
    EXPECT_EQ(editor->lastCommitFault().message, "no sink given");
}

} // namespace
