// Several threads creating and deleting the same parts of one folder.
#include "tests/parts/PartsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velk_test;

constexpr int kThreads = 8;
constexpr int kNames = 2000;

std::wstring nameOf(int i)
{
    return L"part-" + std::to_wstring(i);
}

TEST(FolderPartsConcurrencyTest, ConcurrentCreationsOfOneNameMakeOnePart)
{
    // Every thread that finds the part already made empties it; that
    // happens under the folder's lock, so several creators never race on
    // the part's bytes.
    constexpr int kCreators = 4;
    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    std::vector<std::vector<ZipPart*>> seen(kCreators, std::vector<ZipPart*>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kCreators; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i)
                seen[t][i] = root->createPart(nameOf(i).c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(root->parts(), static_cast<std::uint32_t>(kNames));
    for (int i = 0; i < kNames; ++i) {
        EXPECT_EQ(seen[1][i], seen[0][i]) << "name " << i;
    }
    EXPECT_EQ(ZipFolderTestAccess::lock(*root).word(), 0u);
}

TEST(FolderPartsConcurrencyTest, ConcurrentDeletionsOfOneNameDestroyThePartOnce)
{
    std::unique_ptr<ZipFolder> root = ZipFolderTestAccess::makeRoot();
    for (int i = 0; i < kNames; ++i)
        root->createPart(nameOf(i).c_str());
    std::atomic<int> deleted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kNames; ++i) {
                if (root->deletePart(nameOf(i).c_str()))
                    ++deleted;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deleted.load(), kNames);
    EXPECT_EQ(root->parts(), 0u);
}

} // namespace
