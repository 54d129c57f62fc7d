// The tree building: the trees it gives for every row of the table of tree
// shapes and for chains of folders deeper than any recursion would take, the
// same trees as the plain step-by-step procedure on generated listings, and
// no node lost or leaked when memory runs out half-way.
#include "src/foundations/ReplaceIndex.h"
#include "tests/fixtures/AllocationProbe.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/fixtures/access/ZipPackageTestAccess.h"
#include "tests/package/Listing.h"
#include "tests/package/TreeDescription.h"
#include "tests/package/TreeShapes.h"

#include <gtest/gtest.h>

#include <new>
#include <ostream>
#include <random>
#include <string>

using Velk::Serialization::kNoReplaceIndex;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipLeftOutEntry;
using Velk::Serialization::ZipPackageTestAccess;
using velk_test::dir;
using velk_test::file;
using velk_test::Listing;
using velk_test::LoadedNodes;
using velk_test::referenceTree;

namespace {

// The tree built of the listing and the entries left out of it, described.
struct Built
{
    std::string tree;
    std::string leftOut;
};

Built built(const Listing& listing)
{
    LoadedNodes nodes(listing);
    std::vector<ZipLeftOutEntry> leftOut;
    EXPECT_TRUE(ZipPackageTestAccess::buildFolderTree(nodes.folders, nodes.parts, nodes.root.get(), leftOut));
    // Every node is in the tree or destroyed; the lists hold nothing.
    EXPECT_TRUE(nodes.folders.empty());
    EXPECT_TRUE(nodes.parts.empty());
    return {velk_test::describeTree(*nodes.root, velk_test::kIndexesAndContents), velk_test::describeLeftOut(leftOut)};
}

class PackageTreeShapes : public testing::TestWithParam<velk_test::TreeShape>
{
};

TEST_P(PackageTreeShapes, BuildsTheExpectedTree)
{
    const velk_test::TreeShape& shape = GetParam();
    const Built result = built(shape.listing);
    EXPECT_EQ(result.tree, shape.tree);
    EXPECT_EQ(result.leftOut, shape.leftOut);
    EXPECT_EQ(referenceTree(shape.listing), shape.tree);
    EXPECT_EQ(velk_test::referenceLeftOut(shape.listing), shape.leftOut);
}

INSTANTIATE_TEST_SUITE_P(Listings, PackageTreeShapes, testing::ValuesIn(velk_test::treeShapes()),
                         velk_test::shapeLabel);

// A chain of folders named "d", `levels` deep.
std::wstring chainName(std::size_t levels)
{
    std::wstring name;
    for (std::size_t i = 0; i < levels; ++i)
        name += L"d\\";
    return name;
}

// A chain of folders far deeper than any stack would take a recursion over:
// `listedEvery` says which levels have directory entries (0: none), and the
// chain ends in a part unless the deepest level is listed.
struct DeepCase
{
    const char* label;
    std::size_t depth;
    std::size_t listedEvery;
    bool leaf;
};

void PrintTo(const DeepCase& c, std::ostream* out)
{
    *out << c.label;
}

class PackageTreeDepth : public testing::TestWithParam<DeepCase>
{
};

TEST_P(PackageTreeDepth, BuildsTheWholeChain)
{
    const DeepCase& c = GetParam();
    Listing listing;
    for (std::size_t level = 1; c.listedEvery != 0 && level <= c.depth; ++level) {
        if (level % c.listedEvery == 0)
            listing.push_back(dir(chainName(level)));
    }
    if (c.leaf)
        listing.push_back(file(chainName(c.depth) + L"leaf"));
    LoadedNodes nodes(listing);
    std::vector<ZipLeftOutEntry> leftOut;
    ASSERT_TRUE(ZipPackageTestAccess::buildFolderTree(nodes.folders, nodes.parts, nodes.root.get(), leftOut));
    EXPECT_TRUE(leftOut.empty());

    const ZipFolder* folder = nodes.root.get();
    for (std::size_t level = 1; level <= c.depth; ++level) {
        ASSERT_EQ(folder->folders(), 1u) << "at level " << level;
        ASSERT_EQ(folder->parts(), 0u) << "at level " << level;
        const ZipFolder* child = folder->folder(0);
        ASSERT_STREQ(child->getName(), L"d") << "at level " << level;
        ASSERT_EQ(child->getParent(), folder) << "at level " << level;
        const bool listed = c.listedEvery != 0 && level % c.listedEvery == 0;
        // A listed level carries its entry's position in the listing.
        const std::uint16_t index = listed ? static_cast<std::uint16_t>(level / c.listedEvery - 1) : kNoReplaceIndex;
        ASSERT_EQ(ZipFolderTestAccess::replaceIndex(*child), index) << "at level " << level;
        folder = child;
    }
    ASSERT_EQ(folder->folders(), 0u);
    ASSERT_EQ(folder->parts(), c.leaf ? 1u : 0u);
    if (c.leaf) {
        EXPECT_STREQ(folder->part(0)->getName(), L"leaf");
        EXPECT_EQ(folder->part(0)->getParent(), folder);
    }
}

// Every listed level names the whole path down to it, so listings with many
// listed levels grow with the square of their depth and stay shallower.
INSTANTIATE_TEST_SUITE_P(Chains, PackageTreeDepth,
                         testing::Values(DeepCase{"PartThirtyThousandDeep", 30000, 0, true},
                                         DeepCase{"DirectoryEntryThirtyThousandDeep", 30000, 30000, false},
                                         DeepCase{"EveryLevelListed", 2000, 1, true},
                                         DeepCase{"EveryThirdLevelListed", 3000, 3, true}),
                         [](const testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.label); });

struct GeneratedCase
{
    const char* label;
    const velk_test::ListingShape* shape;
    unsigned seeds;
};

void PrintTo(const GeneratedCase& c, std::ostream* out)
{
    *out << c.label;
}

class PackageTreeGenerated : public testing::TestWithParam<GeneratedCase>
{
};

TEST_P(PackageTreeGenerated, SameTreesAsTheStepByStepProcedure)
{
    const GeneratedCase& c = GetParam();
    for (unsigned seed = 0; seed < c.seeds; ++seed) {
        std::mt19937 random(seed);
        const Listing listing = velk_test::generatedListing(random, *c.shape);
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Built result = built(listing);
        ASSERT_EQ(result.tree, referenceTree(listing));
        ASSERT_EQ(result.leftOut, velk_test::referenceLeftOut(listing));
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, PackageTreeGenerated,
                         testing::Values(GeneratedCase{"Wide", &velk_test::kWideListings, 2000},
                                         GeneratedCase{"Deep", &velk_test::kDeepListings, 2000}),
                         [](const testing::TestParamInfo<GeneratedCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(PackageTreeBuilding, RunningOutOfMemoryLeavesNothingBehind)
{
    std::mt19937 random(7);
    Listing listing;
    while (listing.size() < 12)
        listing = velk_test::generatedListing(random, velk_test::kWideListings);
    const std::string expected = referenceTree(listing);

    bool completed = false;
    long failures = 0;
    for (std::uint64_t allowed = 0; !completed; ++allowed) {
        LoadedNodes nodes(listing);
        std::vector<ZipLeftOutEntry> leftOut;
        velk_test::probe::failAfter(allowed);
        try {
            completed = ZipPackageTestAccess::buildFolderTree(nodes.folders, nodes.parts, nodes.root.get(), leftOut);
        } catch (const std::bad_alloc&) {
            ++failures;
        }
        velk_test::probe::disarm();
        // Whatever did not make it into the tree is gone; destroying the root
        // takes the rest (the leak check sees anything lost).
        EXPECT_TRUE(nodes.folders.empty()) << "after " << allowed << " allocations";
        EXPECT_TRUE(nodes.parts.empty()) << "after " << allowed << " allocations";
        if (completed) {
            EXPECT_EQ(velk_test::describeTree(*nodes.root, velk_test::kIndexesAndContents), expected);
        }
    }
    // The building allocates, so the failures hit it at many points.
    EXPECT_GT(failures, 10);
}

} // namespace
