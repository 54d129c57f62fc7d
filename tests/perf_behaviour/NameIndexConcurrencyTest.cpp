// Lookups on several threads while another thread creates, renames and
// deletes children of the same folder: every lookup of a name that never
// changes finds its child, and the index stays in step with the lists.
#include <Velk/Serialization/ZipPackage.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

namespace {

TEST(NameIndexConcurrency, LookupsRaceWithRenamesAndDeletes)
{
    // Destroyed at the end, after the readers have been joined, because they and the stable
    // pointers still use its root until then.
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::create(status);
    ASSERT_NE(package, nullptr);
    ZipFolder& root = *package->getRoot();
    constexpr int kStable = 64;
    std::vector<ZipPart*> stable;
    for (int i = 0; i < kStable; ++i)
        stable.push_back(root.createPart((L"stable" + std::to_wstring(i)).c_str()));

    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        // Reader t takes every third name from t, so the three together cover all 64 in each pass.
        // t is captured by value because the loop variable changes while the thread runs; stable
        // is shared without a lock because it is filled before the first reader starts.
        readers.emplace_back([&, t] {
            while (!done.load()) {
                for (int i = t; i < kStable; i += 3) {
                    if (root.getPart((L"STABLE" + std::to_wstring(i)).c_str()) != stable[i])
                        misses.fetch_add(1);
                }
                // The result is dropped because the folder may be renamed or gone at any moment;
                // the call is there to run against the writer.
                root.getFolder(L"moving");
            }
        });
    }
    for (int round = 0; round < 2000; ++round) {
        ZipFolder* moving = root.createFolder(L"moving");
        moving->setName(L"renamed", false);
        moving->setName(L"MOVING", false);
        root.createPart((L"temp" + std::to_wstring(round % 7)).c_str());
        if (round % 3 == 0)
            root.deletePart((L"TEMP" + std::to_wstring(round % 7)).c_str());
        // Round 0 deletes the folder, round 1 makes a new one, and rounds 2 to 5 start with it
        // still there.
        if (round % 5 == 0) {
            EXPECT_TRUE(root.deleteFolder(L"moving"));
        }
    }
    // Must come before the joins, since the readers loop until they see it.
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(misses.load(), 0);
    for (std::uint32_t i = 0; i < root.parts(); ++i)
        EXPECT_EQ(root.getPart(root.part(i)->getName()), root.part(i));
    ZipPackage::destroy(package);
}

} // namespace
