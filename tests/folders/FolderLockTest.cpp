// Which folder operations take the folder's lock, and in which mode: a shared
// operation runs beside a reader and waits for a writer; an exclusive one
// waits for both. Every operation leaves the lock word at 0.
#include "tests/fixtures/access/ZipFolderTestAccess.h"

#include <Velk/Serialization/ZipFolder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Velk::Serialization::SharedSpinLock;
using Velk::Serialization::ZipFolder;
using Access = Velk::Serialization::ZipFolderTestAccess;

constexpr auto kGrace = std::chrono::milliseconds(50);

struct LockedOperation
{
    const char* name;
    std::function<void(ZipFolder&)> run;
    bool exclusive;
};

const LockedOperation kOperations[] = {
    {"folders", [](ZipFolder& f) { (void)f.folders(); }, false},
    {"folder", [](ZipFolder& f) { (void)f.folder(0); }, false},
    {"parts", [](ZipFolder& f) { (void)f.parts(); }, false},
    {"part", [](ZipFolder& f) { (void)f.part(0); }, false},
    {"getFolder", [](ZipFolder& f) { (void)f.getFolder(L"existing"); }, false},
    {"findFolder", [](ZipFolder& f) { (void)Access::findFolder(f, L"existing"); }, false},
    {"getReplaceIndex", [](ZipFolder& f) { (void)Access::replaceIndex(f); }, false},
    {"setReplaceIndex", [](ZipFolder& f) { Access::setReplaceIndex(f, 5); }, false},
    {"createFolder", [](ZipFolder& f) { (void)f.createFolder(L"new"); }, true},
    {"createFolder existing", [](ZipFolder& f) { (void)f.createFolder(L"existing"); }, true},
    {"deleteFolder", [](ZipFolder& f) { (void)f.deleteFolder(L"existing"); }, true},
    {"deleteFolder missing", [](ZipFolder& f) { (void)f.deleteFolder(L"missing"); }, true},
    {"removeFolder", [](ZipFolder& f) { (void)f.removeFolder(f.folder(0), true); }, true},
    {"addFolder",
     [](ZipFolder& f) {
         auto loose = Access::makeUnlinked(nullptr, L"loose");
         if (f.addFolder(loose.get()))
             loose.release();
     },
     true},
};

// Runs `operation` on another thread while this thread holds the folder's
// lock in `heldMode`; tells whether it had to wait for the release.
bool waitsWhileHeld(ZipFolder& folder, const LockedOperation& operation, bool heldExclusive)
{
    SharedSpinLock& lock = Access::lock(folder);
    heldExclusive ? lock.lockExclusive() : lock.lockShared();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        operation.run(folder);
        done = true;
    });
    std::this_thread::sleep_for(kGrace);
    const bool finishedWhileHeld = done;
    heldExclusive ? lock.unlockExclusive() : lock.unlockShared();
    worker.join();
    return !finishedWhileHeld;
}

void prepare(ZipFolder& folder)
{
    folder.createFolder(L"existing");
}

TEST(FolderLock, OperationsWaitForAWriter)
{
    for (const LockedOperation& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        auto root = Access::makeRoot();
        prepare(*root);
        EXPECT_TRUE(waitsWhileHeld(*root, operation, true));
        EXPECT_EQ(Access::lock(*root).word(), 0u);
    }
}

// When the operation must wait for a reader, this also shows that it does
// not start reading the lists before it holds the lock.
TEST(FolderLock, OnlyExclusiveOperationsWaitForAReader)
{
    for (const LockedOperation& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        auto root = Access::makeRoot();
        prepare(*root);
        EXPECT_EQ(waitsWhileHeld(*root, operation, false), operation.exclusive);
        EXPECT_EQ(Access::lock(*root).word(), 0u);
    }
}

// Destroying a subtree takes the locks of the folders being destroyed, never
// that of the folder whose exclusive hold covers the destruction, and leaves
// the parent unlocked.
TEST(FolderLock, DestroyingASubtreeLeavesEveryLockFree)
{
    auto root = Access::makeRoot();
    ZipFolder* a = root->createFolder(L"a");
    ZipFolder* keep = a->createFolder(L"keep");
    ZipFolder* b = a->createFolder(L"b");
    b->createFolder(L"c")->createFolder(L"d");
    b->createFolder(L"e");
    EXPECT_TRUE(a->deleteFolder(L"b"));
    EXPECT_EQ(Access::lock(*a).word(), 0u);
    EXPECT_EQ(Access::lock(*keep).word(), 0u);
    delete a;
    EXPECT_EQ(Access::lock(*root).word(), 0u);
    EXPECT_EQ(root->folders(), 0u);
}

// The standalone destructor of a folder takes its parent's lock to unlink.
TEST(FolderLock, StandaloneDestructorWaitsForItsParent)
{
    auto root = Access::makeRoot();
    ZipFolder* child = root->createFolder(L"child");
    child->createFolder(L"grandchild");
    const LockedOperation destroyChild{"destroy child", [child](ZipFolder&) { delete child; }, true};
    EXPECT_TRUE(waitsWhileHeld(*root, destroyChild, false));
    EXPECT_EQ(root->folders(), 0u);
    EXPECT_EQ(Access::lock(*root).word(), 0u);
}

} // namespace
