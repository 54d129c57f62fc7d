// The child-name index on its own: lookups after long sequences of inserts,
// erases and renames (which move entries inside probe runs), erasing a node
// whose name changed behind the index, equal names, the one child held
// without a table, and room made for many children at once.
#include "platform/os/VelkOS.h"
#include "tests/fixtures/AllocationProbe.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"

#include <Velk/Serialization/detail/ZipChildNameIndex.h>
#include <Velk/Serialization/ZipFolder.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

using Velk::Serialization::ZipChildNameIndex;
using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Access = Velk::Serialization::ZipFolderTestAccess;

// Nodes that belong to no folder, so that renaming one changes only its
// name and the test decides what the index is told.
struct Node
{
    std::unique_ptr<ZipFolder> folder;
    bool listed = false;
};

TEST(ZipChildNameIndex, AgreesWithTheListedNodesThroughInsertsErasesAndRenames)
{
    constexpr int kNodes = 400;
    std::vector<Node> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back(Node{Access::makeRoot(std::to_wstring(i).c_str())});

    ZipChildNameIndex index;
    std::mt19937 random(7);
    int generation = 0;
    for (int step = 0; step < 6000; ++step) {
        Node& node = nodes[random() % kNodes];
        const unsigned action = random() % 3;
        if (!node.listed && action != 2) {
            index.reserveForOneMore();
            index.insert(node.folder.get());
            node.listed = true;
        } else if (node.listed && action == 0) {
            ASSERT_TRUE(index.erase(node.folder.get()));
            node.listed = false;
        } else {
            // A unique new name in changing case, so that lookups must fold.
            const std::size_t oldHash = Velk::OS::foldedHash(node.folder->getName());
            ++generation;
            const std::wstring name = (generation % 2 ? L"Name-" : L"nAME-") + std::to_wstring(generation);
            node.folder->setName(name.c_str(), false);
            EXPECT_EQ(index.rekey(oldHash, node.folder.get()), node.listed);
        }
        if (step % 500 != 499)
            continue;
        for (const Node& each : nodes) {
            std::wstring upper = each.folder->getName();
            for (wchar_t& c : upper)
                c = static_cast<wchar_t>(std::towupper(c));
            bool ambiguous = true;
            EXPECT_EQ(index.find(upper.c_str(), ambiguous), each.listed ? each.folder.get() : nullptr) << upper;
            EXPECT_FALSE(ambiguous);
        }
    }
    for (Node& node : nodes) {
        if (node.listed) {
            EXPECT_TRUE(index.erase(node.folder.get()));
        }
    }
    bool ambiguous = false;
    EXPECT_EQ(index.find(nodes[0].folder->getName(), ambiguous), nullptr);
}

TEST(ZipChildNameIndex, EraseFindsANodeRenamedBehindIt)
{
    std::vector<std::unique_ptr<ZipFolder>> nodes;
    ZipChildNameIndex index;
    for (int i = 0; i < 50; ++i) {
        nodes.push_back(Access::makeRoot(std::to_wstring(i).c_str()));
        index.reserveForOneMore();
        index.insert(nodes.back().get());
    }
    nodes[17]->setName(L"renamed", false); // the index is not told
    EXPECT_TRUE(index.erase(nodes[17].get()));
    EXPECT_FALSE(index.erase(nodes[17].get()));
    bool ambiguous = false;
    EXPECT_EQ(index.find(L"17", ambiguous), nullptr);
    EXPECT_EQ(index.find(L"renamed", ambiguous), nullptr);
    EXPECT_EQ(index.find(L"18", ambiguous), nodes[18].get());
}

TEST(ZipChildNameIndex, EqualNamesAreReportedAmbiguous)
{
    auto a = Access::makeRoot(L"same");
    auto b = Access::makeRoot(L"SAME");
    auto c = Access::makeRoot(L"other");
    ZipChildNameIndex index;
    for (ZipData* node : {static_cast<ZipData*>(a.get()), static_cast<ZipData*>(b.get()), static_cast<ZipData*>(c.get())}) {
        index.reserveForOneMore();
        index.insert(node);
    }
    bool ambiguous = false;
    ZipData* found = index.find(L"Same", ambiguous);
    EXPECT_TRUE(ambiguous);
    EXPECT_TRUE(found == a.get() || found == b.get());
    EXPECT_EQ(index.find(L"OTHER", ambiguous), c.get());
    EXPECT_FALSE(ambiguous);
    index.clear();
    EXPECT_EQ(index.find(L"other", ambiguous), nullptr);
}

// A folder of one child (every folder along a deep path) holds it without a
// table; the second child moves both into one, and lookups, renames and
// erases give the same answers either way.
TEST(ZipChildNameIndex, OneChildTakesNoAllocationAndASecondMakesTheTable)
{
    auto first = Access::makeRoot(L"First");
    auto second = Access::makeRoot(L"second");
    ZipChildNameIndex index;
    bool ambiguous = true;

    velk_test::probe::resetMeter();
    index.reserveForOneMore();
    index.insert(first.get());
    EXPECT_EQ(velk_test::probe::allocationCount(), 0u);
    EXPECT_EQ(index.find(L"FIRST", ambiguous), first.get());
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(index.find(L"second", ambiguous), nullptr);

    const std::size_t oldHash = Velk::OS::foldedHash(first->getName());
    first->setName(L"Renamed", false);
    EXPECT_TRUE(index.rekey(oldHash, first.get()));
    EXPECT_FALSE(index.rekey(oldHash, second.get()));
    EXPECT_EQ(index.find(L"renamed", ambiguous), first.get());
    EXPECT_FALSE(index.erase(second.get()));

    velk_test::probe::resetMeter();
    index.reserveForOneMore();
    index.insert(second.get());
    EXPECT_EQ(velk_test::probe::allocationCount(), 1u);
    EXPECT_EQ(index.find(L"RENAMED", ambiguous), first.get());
    EXPECT_EQ(index.find(L"Second", ambiguous), second.get());

    EXPECT_TRUE(index.erase(first.get()));
    EXPECT_EQ(index.find(L"renamed", ambiguous), nullptr);
    EXPECT_EQ(index.find(L"second", ambiguous), second.get());

    // Emptied, the index holds a child in place again.
    index.clear();
    velk_test::probe::resetMeter();
    index.reserveForOneMore();
    index.insert(second.get());
    EXPECT_EQ(velk_test::probe::allocationCount(), 0u);
    EXPECT_EQ(index.find(L"SECOND", ambiguous), second.get());
    EXPECT_TRUE(index.erase(second.get()));
    EXPECT_EQ(index.find(L"second", ambiguous), nullptr);
}

// Room made for many children at once takes one table of the size they
// need, holding the child that was in place; the inserts then allocate
// nothing, and a failed reservation leaves the index as it was.
TEST(ZipChildNameIndex, RoomForManyChildrenIsOneTable)
{
    constexpr std::size_t kChildren = 1000;
    std::vector<std::unique_ptr<Velk::Serialization::ZipFolder>> nodes;
    for (std::size_t i = 0; i < kChildren; ++i)
        nodes.push_back(Access::makeRoot((L"child" + std::to_wstring(i)).c_str()));
    ZipChildNameIndex index;
    bool ambiguous = true;
    index.reserveForOneMore();
    index.insert(nodes[0].get());

    velk_test::probe::failAfter(0);
    EXPECT_THROW(index.reserve(kChildren), std::bad_alloc);
    velk_test::probe::disarm();
    EXPECT_EQ(index.find(L"CHILD0", ambiguous), nodes[0].get());

    velk_test::probe::resetMeter();
    index.reserve(kChildren);
    EXPECT_EQ(velk_test::probe::allocationCount(), 1u);
    // A table of 2,048 slots: at most half full, and no larger.
    EXPECT_EQ(velk_test::probe::requestedBytes(), 2048 * (sizeof(std::size_t) + sizeof(void*)));
    velk_test::probe::resetMeter();
    index.reserve(kChildren / 2);
    for (std::size_t i = 1; i < kChildren; ++i) {
        index.reserveForOneMore();
        index.insert(nodes[i].get());
    }
    EXPECT_EQ(velk_test::probe::allocationCount(), 0u);
    for (std::size_t i = 0; i < kChildren; ++i) {
        EXPECT_EQ(index.find((L"CHILD" + std::to_wstring(i)).c_str(), ambiguous), nodes[i].get()) << i;
        EXPECT_FALSE(ambiguous);
    }
    EXPECT_EQ(index.find(L"child1000", ambiguous), nullptr);
}

} // namespace
