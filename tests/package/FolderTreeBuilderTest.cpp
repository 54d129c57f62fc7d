// The tree building: the trees it gives for the typical and the unusual
// shapes of archive listings, the same trees as the plain step-by-step
// procedure on generated listings, and no node lost or leaked when memory
// runs out half-way.
#include "AllocationProbe.h"
#include "PackageAccess.h"
#include "ReferenceTreeBuilder.h"
#include "TreeDescription.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipPackageTestAccess;
using Velk::Serialization::ZipPart;
using Velk::Serialization::ZipPartTestAccess;

namespace {

// One entry of an archive listing: its full name with `\` between the
// components, and whether it is a directory entry.
struct Entry
{
    std::wstring name;
    bool directory = false;
};

using Listing = std::vector<Entry>;

Entry dir(std::wstring name)
{
    return {std::move(name), true};
}

Entry file(std::wstring name)
{
    return {std::move(name), false};
}

// The loaded nodes of a listing, with the root they are built under; the
// replace index of each is its entry's position.
struct LoadedNodes
{
    std::unique_ptr<ZipFolder> root{ZipFolderTestAccess::makeFolder(L"")};
    std::vector<ZipFolder*> folders;
    std::vector<ZipPart*> parts;

    explicit LoadedNodes(const Listing& listing)
    {
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const auto index = static_cast<std::uint16_t>(i);
            if (listing[i].directory) {
                folders.push_back(ZipFolderTestAccess::makeFolder(listing[i].name.c_str()));
                ZipFolderTestAccess::setReplaceIndex(*folders.back(), index);
            } else {
                parts.push_back(ZipPartTestAccess::makePart(listing[i].name.c_str(), index));
            }
        }
    }
};

std::string builtTree(const Listing& listing)
{
    LoadedNodes nodes(listing);
    EXPECT_TRUE(ZipPackageTestAccess::buildFolderTree(nodes.folders, nodes.parts, nodes.root.get()));
    // Every node is in the tree or destroyed; the lists hold nothing.
    EXPECT_TRUE(nodes.folders.empty());
    EXPECT_TRUE(nodes.parts.empty());
    return velk_test::describeTree(*nodes.root, velk_test::kReplaceIndexes);
}

std::string referenceTree(const Listing& listing)
{
    LoadedNodes nodes(listing);
    velk_test::referenceBuildFolderTree(nodes.folders, nodes.parts, *nodes.root);
    return velk_test::describeTree(*nodes.root, velk_test::kReplaceIndexes);
}

struct ShapeCase
{
    const char* label;
    Listing listing;
    const char* tree;
};

void PrintTo(const ShapeCase& c, std::ostream* out)
{
    *out << c.label;
}

class PackageTreeShapes : public testing::TestWithParam<ShapeCase>
{
};

TEST_P(PackageTreeShapes, BuildsTheExpectedTree)
{
    const ShapeCase& c = GetParam();
    EXPECT_EQ(builtTree(c.listing), c.tree);
    EXPECT_EQ(referenceTree(c.listing), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    Listings, PackageTreeShapes,
    testing::Values(
        ShapeCase{"DirectoryEntriesForEveryFolder",
                  {dir(L"a\\"), dir(L"a\\b\\"), file(L"a\\b\\c.dat"), file(L"d.dat")},
                  "d.dat #3\n[a] #0\n  [b] #1\n    c.dat #2\n"},
        ShapeCase{"NoDirectoryEntries", {file(L"a\\b\\c.dat")}, "[a] #65535\n  [b] #65535\n    c.dat #0\n"},
        ShapeCase{"ImpliedParentOfTwoFolders",
                  {dir(L"x\\a\\"), dir(L"x\\y\\")},
                  "[x] #65535\n  [y] #1\n  [a] #0\n"},
        ShapeCase{"ImpliedFolderBesideListedOnes",
                  {file(L"ab\\z.dat"), dir(L"a\\"), dir(L"b\\")},
                  "[b] #2\n[ab] #65535\n  z.dat #0\n[a] #1\n"},
        ShapeCase{"TopLevelFoldersDescendingPartsInArchiveOrder",
                  {file(L"z.dat"), dir(L"a\\"), dir(L"b\\"), file(L"m.dat"), dir(L"c\\")},
                  "z.dat #0\nm.dat #3\n[c] #4\n[b] #2\n[a] #1\n"},
        ShapeCase{"PartsDifferingOnlyInCaseFirstStays",
                  {file(L"f\\x.txt"), file(L"f\\X.TXT"), file(L"R.txt"), file(L"r.TXT")},
                  "R.txt #2\n[f] #65535\n  x.txt #0\n"},
        ShapeCase{"PartNameEndingWithDelimiter", {file(L"a\\")}, "[a] #65535\n   #0\n"},
        ShapeCase{"ForwardSlashesAreNotDelimiters",
                  {file(L"p/q.txt"), dir(L"r/s/")},
                  "p/q.txt #0\n[r/s] #1\n"},
        ShapeCase{"EmptyListing", {}, ""},
        ShapeCase{"PartsOnlyAtTheRoot", {file(L"one"), file(L"two")}, "one #0\ntwo #1\n"},
        ShapeCase{"ChildFoldersDescendingWithMixedCase",
                  {dir(L"p\\"), dir(L"P\\b\\"), dir(L"p\\A\\"), dir(L"p\\c\\")},
                  "[p] #0\n  [c] #3\n  [b] #1\n  [A] #2\n"},
        ShapeCase{"ImpliedFolderTakesTheNameOfTheFirstPartNeedingIt",
                  {file(L"Docs\\a"), file(L"DOCS\\b"), file(L"docs\\sub\\c")},
                  "[Docs] #65535\n  a #0\n  b #1\n  [sub] #65535\n    c #2\n"},
        ShapeCase{"ImpliedFolderTakesTheNameOfTheGreatestFolderNeedingIt",
                  {dir(L"X\\a\\"), dir(L"x\\b\\")},
                  "[x] #65535\n  [b] #1\n  [a] #0\n"},
        // Of two equal folders the walk keeps the later one, and the part
        // goes to that one, so nothing is lost with the duplicate.
        ShapeCase{"DuplicateDirectoryEntriesKeepTheLaterOneWithTheContent",
                  {dir(L"a\\"), file(L"a\\x"), dir(L"A\\"), dir(L"a\\sub\\")},
                  "[A] #2\n  x #1\n  [sub] #3\n"},
        ShapeCase{"EmptyFolderNameInsidePath",
                  {file(L"a\\\\b"), dir(L"\\")},
                  "[a] #65535\n  [] #65535\n    b #0\n[] #1\n"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.label); });

TEST(PackageTreeBuilding, HandlesPrefixesLongerThanTheEntryNameLimit)
{
    const std::wstring longName(300, L'n');
    const Listing listing{file(L"top\\" + longName + L"\\leaf.dat"), dir(L"top\\" + longName + L"\\inner\\")};
    const std::string expected = "[top] #65535\n  [" + std::string(300, 'n') +
                                 "] #65535\n    leaf.dat #0\n    [inner] #1\n";
    EXPECT_EQ(builtTree(listing), expected);
    EXPECT_EQ(referenceTree(listing), expected);
}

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
    ASSERT_TRUE(ZipPackageTestAccess::buildFolderTree(nodes.folders, nodes.parts, nodes.root.get()));

    const ZipFolder* folder = nodes.root.get();
    for (std::size_t level = 1; level <= c.depth; ++level) {
        ASSERT_EQ(folder->folders(), 1u) << "at level " << level;
        ASSERT_EQ(folder->parts(), 0u) << "at level " << level;
        const ZipFolder* child = folder->folder(0);
        ASSERT_STREQ(child->getName(), L"d") << "at level " << level;
        ASSERT_EQ(child->getParent(), folder) << "at level " << level;
        const bool listed = c.listedEvery != 0 && level % c.listedEvery == 0;
        // A listed level carries its entry's position in the listing.
        const std::uint16_t index = listed ? static_cast<std::uint16_t>(level / c.listedEvery - 1) : 0xFFFF;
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

// What generated listings are made of: their components and how many of
// them a name has.
struct ListingShape
{
    std::vector<std::wstring> pool;
    int maxComponents;
    std::size_t maxEntries;
};

// Names of one to four components drawn from a pool that holds names
// differing only in case (also beyond ASCII), an empty component, a forward
// slash and a long component.
const ListingShape kWideListings = {{L"a", L"A", L"b", L"B", L"ab", L"aB", L"x.dat", L"X.DAT", L"\u00e9", L"\u00c9",
                                     L"\u03c3", L"\u03a3", L"\u03c2", L"p/q", L"", std::wstring(140, L'L'),
                                     std::wstring(140, L'l')},
                                    4,
                                    40};

// Long names from very few components, so that chains of folders the
// listing does not hold meet each other, listed folders and parts at every
// depth, spelled in different cases.
const ListingShape kDeepListings = {{L"a", L"A", L"b", L"a b", L"", L"\u03c3", L"\u03a3"}, 9, 60};

// A generated listing of the given shape: directory entries left out at
// random, duplicates, and any order.
Listing generatedListing(std::mt19937& random, const ListingShape& shape)
{
    std::uniform_int_distribution<std::size_t> component(0, shape.pool.size() - 1);
    std::uniform_int_distribution<int> depth(1, shape.maxComponents);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> count(0, shape.maxEntries);

    Listing listing;
    const std::size_t entries = count(random);
    for (std::size_t i = 0; i < entries; ++i) {
        if (!listing.empty() && percent(random) < 15) {
            // A duplicate of an earlier entry, sometimes in another case.
            Entry copy = listing[std::uniform_int_distribution<std::size_t>(0, listing.size() - 1)(random)];
            if (percent(random) < 50) {
                for (wchar_t& c : copy.name)
                    c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
            }
            listing.push_back(copy);
            continue;
        }
        Entry entry;
        const int components = depth(random);
        for (int c = 0; c < components; ++c) {
            if (c > 0)
                entry.name += L'\\';
            entry.name += shape.pool[component(random)];
        }
        const int kind = percent(random);
        entry.directory = kind < 40;
        if (entry.directory || kind > 96)
            entry.name += L'\\';
        listing.push_back(entry);
    }
    return listing;
}

struct GeneratedCase
{
    const char* label;
    const ListingShape* shape;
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
        const Listing listing = generatedListing(random, *c.shape);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_EQ(builtTree(listing), referenceTree(listing));
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, PackageTreeGenerated,
                         testing::Values(GeneratedCase{"Wide", &kWideListings, 2000},
                                         GeneratedCase{"Deep", &kDeepListings, 2000}),
                         [](const testing::TestParamInfo<GeneratedCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(PackageTreeBuilding, RunningOutOfMemoryLeavesNothingBehind)
{
    std::mt19937 random(7);
    Listing listing;
    while (listing.size() < 12)
        listing = generatedListing(random, kWideListings);
    const std::string expected = referenceTree(listing);

    bool completed = false;
    long failures = 0;
    for (std::uint64_t allowed = 0; !completed; ++allowed) {
        LoadedNodes nodes(listing);
        velk_test::probe::failAfter(allowed);
        try {
            completed = ZipPackageTestAccess::buildFolderTree(nodes.folders, nodes.parts, nodes.root.get());
        } catch (const std::bad_alloc&) {
            ++failures;
        }
        velk_test::probe::disarm();
        // Whatever did not make it into the tree is gone; destroying the root
        // takes the rest (the leak check sees anything lost).
        EXPECT_TRUE(nodes.folders.empty()) << "after " << allowed << " allocations";
        EXPECT_TRUE(nodes.parts.empty()) << "after " << allowed << " allocations";
        if (completed) {
            EXPECT_EQ(velk_test::describeTree(*nodes.root, velk_test::kReplaceIndexes), expected);
        }
    }
    // The building allocates, so the failures hit it at many points.
    EXPECT_GT(failures, 10);
}

} // namespace
