// Archive listings for the tree-building and the opening tests: entries as
// the loader names them, the unlinked nodes and the archive made of one
// listing, the tree the step-by-step procedure builds of it, and generated
// listings.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include "tests/fixtures/ZipFixture.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace velk_test {

enum class EntryKind
{
    ePart,
    eDirectory,
    // A directory entry without the trailing slash, marked only by its
    // attributes; the loader names it as any other directory.
    eDirectoryByAttributes
};

// One entry of an archive listing: its full name as the loader gives it,
// with `\` between the components and at the end of a directory's name;
// for a part, its content and how the archive stores it (0 stored, 8
// deflated).
struct ListingEntry
{
    std::wstring name;
    EntryKind kind = EntryKind::ePart;
    std::string content;
    std::uint16_t method = 0;
};

using Listing = std::vector<ListingEntry>;

ListingEntry dir(std::wstring name);
ListingEntry dirByAttributes(std::wstring name);
ListingEntry file(std::wstring name, std::string content = std::string(), std::uint16_t method = 0);

// The nodes the loader makes of a listing, unlinked, with the root they are
// built under: each with its entry's position as replace index, each part
// with its content at position 0.
struct LoadedNodes
{
    std::unique_ptr<Velk::Serialization::ZipFolder> root;
    std::vector<Velk::Serialization::ZipFolder*> folders;
    std::vector<Velk::Serialization::ZipPart*> parts;

    explicit LoadedNodes(const Listing& listing);
};

// The archive that loads as the listing: `/` between the components, names
// in UTF-8 (flagged as such where they are not plain ASCII).
ZipFixture archiveOf(const Listing& listing);

// The tree the step-by-step procedure builds of the listing's nodes, with
// replace indexes and contents, as describeTree() gives it.
std::string referenceTree(const Listing& listing);
// What the step-by-step procedure leaves out of that tree, as
// describeLeftOut() gives it.
std::string referenceLeftOut(const Listing& listing);

// What generated listings are made of: their components, how many of them
// a name has, how many entries there are at most, and whether part names
// may end in the delimiter (no archive holds such a part).
struct ListingShape
{
    std::vector<std::wstring> pool;
    int maxComponents;
    std::size_t maxEntries;
    bool partsEndingInDelimiter;
};

// Names of one to four components drawn from a pool that holds names
// differing only in case (also beyond ASCII), an empty component, a forward
// slash and a long component.
extern const ListingShape kWideListings;
// Long names from very few components, so that chains of folders the
// listing does not hold meet each other, listed folders and parts at every
// depth, spelled in different cases.
extern const ListingShape kDeepListings;
// Names an archive can hold and give back: no forward slash inside a
// component, no empty component, no part that ends in the delimiter.
extern const ListingShape kArchiveListings;

// A generated listing of the given shape: directory entries left out at
// random, duplicates (some in another case), and any order.
Listing generatedListing(std::mt19937& random, const ListingShape& shape);

} // namespace velk_test
