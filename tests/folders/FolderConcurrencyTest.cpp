// Several threads create, find, count, index, move and delete sub-folders of
// one folder and of folders of their own at once. Afterwards every list is
// consistent and every lock word is back at 0.
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/folders/ChildNames.h"

#include "platform/os/VelkOS.h"

#include <Velk/Serialization/ZipFolder.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using folders_test::childNames;
using Velk::Serialization::ZipFolder;
using Access = Velk::Serialization::ZipFolderTestAccess;

constexpr int kThreads = 8;
constexpr int kRounds = 4000;
constexpr int kSharedNames = 12;

// Thread t writes shared name n in its own mix of cases, so the threads find
// one another's folders only through the case-insensitive lookup.
std::wstring sharedName(int n, int thread)
{
    return (thread % 2 == 0 ? L"shared\u00E4" : L"SHARED\u00C4") + std::to_wstring(n);
}

struct Tree
{
    std::unique_ptr<ZipFolder> root = Access::makeRoot();
    ZipFolder* shared = root->createFolder(L"shared");
    ZipFolder* left = root->createFolder(L"left");
    ZipFolder* right = root->createFolder(L"right");
    std::vector<ZipFolder*> own;
    std::vector<ZipFolder*> travellers;

    Tree()
    {
        for (int t = 0; t < kThreads; ++t) {
            own.push_back(root->createFolder((L"own" + std::to_wstring(t)).c_str()));
            travellers.push_back(left->createFolder((L"traveller" + std::to_wstring(t)).c_str()));
        }
    }
};

// One thread's work. Pointers into the shared folder are never dereferenced:
// another thread may destroy those folders at any moment.
void work(Tree& tree, int thread, std::vector<std::wstring>& ownModel)
{
    std::mt19937 random(static_cast<unsigned>(thread) * 7919u + 1u);
    ZipFolder* own = tree.own[thread];
    ZipFolder* traveller = tree.travellers[thread];
    int created = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int n = static_cast<int>(random() % kSharedNames);
        const std::wstring name = sharedName(n, thread);
        switch (random() % 8) {
        case 0:
        case 1:
            EXPECT_NE(tree.shared->createFolder(name.c_str()), nullptr);
            break;
        case 2:
            tree.shared->deleteFolder(name.c_str());
            break;
        case 3: {
            (void)tree.shared->getFolder(name.c_str());
            const std::uint32_t count = tree.shared->folders();
            EXPECT_LE(count, static_cast<std::uint32_t>(kSharedNames));
            (void)tree.shared->folder(count);
            (void)tree.shared->folder(static_cast<std::uint32_t>(random() % (kSharedNames + 1)));
            break;
        }
        case 4: {
            // Its own folder: only this thread changes it, so it must match
            // the thread's own record exactly.
            const std::wstring ownName = L"x" + std::to_wstring(created++);
            ZipFolder* child = own->createFolder(ownName.c_str());
            EXPECT_EQ(child->getParent(), own);
            child->createFolder(L"inner")->createFolder(L"deeper");
            ownModel.push_back(ownName);
            if (ownModel.size() > 6) {
                const std::size_t victim = random() % ownModel.size();
                EXPECT_TRUE(own->deleteFolder(ownModel[victim].c_str()));
                ownModel.erase(ownModel.begin() + static_cast<std::ptrdiff_t>(victim));
            }
            EXPECT_EQ(own->folders(), ownModel.size());
            break;
        }
        case 5: {
            // Move its traveller between the two shared parents.
            auto* from = static_cast<ZipFolder*>(traveller->getParent());
            ZipFolder* to = from == tree.left ? tree.right : tree.left;
            EXPECT_TRUE(from->removeFolder(traveller, false));
            EXPECT_TRUE(to->addFolder(traveller));
            EXPECT_EQ(traveller->getParent(), to);
            break;
        }
        case 6: {
            // Read the other threads' folders while they change them.
            ZipFolder* other = tree.own[random() % kThreads];
            (void)other->folders();
            (void)other->getFolder(L"x0");
            (void)tree.left->folders();
            (void)tree.right->getFolder(L"TRAVELLER0");
            break;
        }
        default:
            EXPECT_EQ(tree.root->folders(), static_cast<std::uint32_t>(3 + kThreads));
            EXPECT_EQ(tree.root->getFolder(L"SHARED"), tree.shared);
            Access::setReplaceIndex(*tree.shared, static_cast<std::uint16_t>(thread));
            EXPECT_LT(Access::replaceIndex(*tree.shared), kThreads);
            break;
        }
    }
}

TEST(FolderConcurrency, ManyThreadsKeepTheListsConsistent)
{
    Tree tree;
    std::vector<std::vector<std::wstring>> ownModels(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, std::ref(tree), t, std::ref(ownModels[t]));
    for (std::thread& thread : threads)
        thread.join();

    // The shared folder: each name at most once, every child linked to it.
    const std::vector<std::wstring> shared = childNames(*tree.shared);
    EXPECT_LE(shared.size(), static_cast<std::size_t>(kSharedNames));
    for (std::size_t i = 0; i < shared.size(); ++i) {
        EXPECT_EQ(tree.shared->folder(static_cast<std::uint32_t>(i))->getParent(), tree.shared);
        for (std::size_t j = i + 1; j < shared.size(); ++j)
            EXPECT_NE(Velk::OS::wcsicmp(shared[i].c_str(), shared[j].c_str()), 0);
    }

    // Own folders hold exactly what their threads left in them, in order.
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(childNames(*tree.own[t]), ownModels[t]);
        EXPECT_EQ(Access::lock(*tree.own[t]).word(), 0u);
    }

    // Every traveller is listed once, under the parent it names.
    EXPECT_EQ(tree.left->folders() + tree.right->folders(), static_cast<std::uint32_t>(kThreads));
    for (ZipFolder* traveller : tree.travellers) {
        auto* parent = static_cast<ZipFolder*>(traveller->getParent());
        ASSERT_TRUE(parent == tree.left || parent == tree.right);
        EXPECT_EQ(parent->getFolder(traveller->getName()), traveller);
        ZipFolder* other = parent == tree.left ? tree.right : tree.left;
        EXPECT_EQ(other->getFolder(traveller->getName()), nullptr);
    }

    for (ZipFolder* folder : {tree.root.get(), tree.shared, tree.left, tree.right})
        EXPECT_EQ(Access::lock(*folder).word(), 0u);
}

// Threads that each destroy whole subtrees of one folder while the others
// look up and count it.
TEST(FolderConcurrency, SubtreesDestroyedBesideReaders)
{
    auto root = Access::makeRoot();
    constexpr int kSubtrees = 64;
    for (int i = 0; i < kSubtrees; ++i) {
        ZipFolder* top = root->createFolder((L"tree" + std::to_wstring(i)).c_str());
        ZipFolder* node = top;
        for (int depth = 0; depth < 50; ++depth)
            node = node->createFolder(L"level");
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&root, t] {
            for (int i = t; i < kSubtrees; i += kThreads) {
                const std::wstring name = L"TREE" + std::to_wstring(i);
                EXPECT_TRUE(root->deleteFolder(name.c_str()));
                EXPECT_EQ(root->getFolder(name.c_str()), nullptr);
                (void)root->folders();
                (void)root->getFolder(L"tree0");
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(root->folders(), 0u);
    EXPECT_EQ(Access::lock(*root).word(), 0u);
}

} // namespace
