/*
 * Turns one listing, a vector of named entries, into the forms the tests work with: unlinked
 * folder and part nodes, a ZIP fixture, and text descriptions of the tree that
 * referenceBuildFolderTree makes from those nodes. An entry's position ties the forms together,
 * since nodes carry it as replace index and the fixture receives its entries in the same order.
 * Listings are written by hand with small helpers or drawn at random within the limits of a shape.
 */
#include "tests/package/Listing.h"

#include "platform/os/VelkOS.h"
#include "tests/fixtures/access/ZipFolderTestAccess.h"
#include "tests/fixtures/access/ZipPartTestAccess.h"
#include "tests/package/ReferenceTreeBuilder.h"
#include "tests/package/TreeDescription.h"

#include <cwctype>

namespace velk_test {

using Velk::Serialization::ZipFolderTestAccess;
using Velk::Serialization::ZipPartTestAccess;

namespace {

// Bit 11 of a ZIP entry's general purpose flags, which declares the name to be UTF-8.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
// MS-DOS directory attribute and UNIX mode 040755.
constexpr std::uint32_t kDirectoryAttributes = (040755u << 16) | 0x10;

bool plainAscii(const std::string& text)
{
    // The bytes are read as unsigned because plain char may be signed, and a byte such as 0xC3,
    // the first of a UTF-8 é, would then be negative and pass as ASCII.
    for (const unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

} // namespace

ListingEntry dir(std::wstring name)
{
    return {std::move(name), EntryKind::eDirectory, std::string(), 0};
}

ListingEntry dirByAttributes(std::wstring name)
{
    return {std::move(name), EntryKind::eDirectoryByAttributes, std::string(), 0};
}

ListingEntry file(std::wstring name, std::string content, std::uint16_t method)
{
    return {std::move(name), EntryKind::ePart, std::move(content), method};
}

LoadedNodes::LoadedNodes(const Listing& listing) : root(ZipFolderTestAccess::makeRoot())
{
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const ListingEntry& entry = listing[i];
        // Folders and parts share one numbering: a folder, a part and a folder give folders 0 and
        // 2 and part 1. The cast keeps positions distinct up to 65,536 entries; the shapes below
        // stop at 60.
        const auto index = static_cast<std::uint16_t>(i);
        if (entry.kind != EntryKind::ePart) {
            folders.push_back(ZipFolderTestAccess::makeUnlinked(nullptr, entry.name.c_str()).release());
            ZipFolderTestAccess::setReplaceIndex(*folders.back(), index);
        } else {
            Velk::Serialization::ZipPart* part = ZipPartTestAccess::makePart(entry.name.c_str(), index).release();
            parts.push_back(part);
            part->writeByteArray(entry.content.data(), static_cast<std::uint32_t>(entry.content.size()));
            // Writing leaves the position behind the content, so without this a reader would start
            // at its end.
            part->seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
        }
    }
}

ZipFixture archiveOf(const Listing& listing)
{
    ZipFixture fixture;
    for (const ListingEntry& entry : listing) {
        std::wstring slashed = entry.name;
        for (wchar_t& c : slashed)
            c = c == L'\\' ? L'/' : c;
        std::string name = Velk::OS::toUtf8(slashed);
        FixtureEntry* written = nullptr;
        switch (entry.kind) {
        case EntryKind::ePart:
            written = &fixture.addFile(name, entry.content, entry.method);
            break;
        case EntryKind::eDirectory:
            written = &fixture.addDirectory(name);
            break;
        case EntryKind::eDirectoryByAttributes:
            if (!name.empty() && name.back() == '/')
                name.pop_back();
            written = &fixture.addFile(name, "");
            written->externalAttr = kDirectoryAttributes;
            break;
        }
        // Tested on the UTF-8 bytes, after the switch, so that it covers all three kinds. The
        // assignment replaces the whole flags field.
        if (!plainAscii(name))
            written->flags = kUtf8NameFlag;
    }
    return fixture;
}

namespace {

// The tree and the left-out entries of the step-by-step procedure, described.
std::pair<std::string, std::string> referenceBuilt(const Listing& listing)
{
    // The nodes live until both descriptions have been made, as the returned strings are built
    // before the locals are destroyed.
    LoadedNodes nodes(listing);
    std::vector<Velk::Serialization::ZipLeftOutEntry> leftOut;
    referenceBuildFolderTree(nodes.folders, nodes.parts, *nodes.root, leftOut);
    return {describeTree(*nodes.root, kIndexesAndContents), describeLeftOut(leftOut)};
}

} // namespace

// Builds from fresh nodes on each call, as referenceLeftOut() does, so the two can be called in
// either order.
std::string referenceTree(const Listing& listing)
{
    return referenceBuilt(listing).first;
}

std::string referenceLeftOut(const Listing& listing)
{
    return referenceBuilt(listing).second;
}

const ListingShape kWideListings = {{L"a", L"A", L"b", L"B", L"ab", L"aB", L"x.dat", L"X.DAT", L"\u00e9", L"\u00c9",
                                     L"\u03c3", L"\u03a3", L"\u03c2", L"p/q", L"", std::wstring(140, L'L'),
                                     std::wstring(140, L'l')},
                                    4,
                                    40,
                                    true};

const ListingShape kDeepListings = {{L"a", L"A", L"b", L"a b", L"", L"\u03c3", L"\u03a3"}, 9, 60, true};

const ListingShape kArchiveListings = {{L"a", L"A", L"b", L"B", L"ab", L"x.dat", L"X.DAT", L"\u00e9", L"\u00c9",
                                        L"\u03c3", L"\u03a3", std::wstring(140, L'L'), std::wstring(140, L'l')},
                                       4,
                                       30,
                                       false};

// Every choice comes from the caller's engine, so adding, removing or reordering a draw changes
// the listings a seed gives. Generated parts have no content and are stored, and
// eDirectoryByAttributes is not produced.
Listing generatedListing(std::mt19937& random, const ListingShape& shape)
{
    // Both bounds are inclusive. The pool must not be empty, or the subtraction wraps, and
    // maxComponents must be at least 1.
    std::uniform_int_distribution<std::size_t> component(0, shape.pool.size() - 1);
    std::uniform_int_distribution<int> depth(1, shape.maxComponents);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> count(0, shape.maxEntries);

    Listing listing;
    const std::size_t entries = count(random);
    for (std::size_t i = 0; i < entries; ++i) {
        // The first entry is always new, since there is nothing yet to copy; later ones are copies
        // in about 15 of 100 cases.
        if (!listing.empty() && percent(random) < 15) {
            // A duplicate of an earlier entry, sometimes in another case.
            ListingEntry copy = listing[std::uniform_int_distribution<std::size_t>(0, listing.size() - 1)(random)];
            if (percent(random) < 50) {
                // Which letters beyond ASCII change here depends on the current C locale.
                for (wchar_t& c : copy.name)
                    c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
            }
            listing.push_back(copy);
            continue;
        }
        ListingEntry entry;
        const int components = depth(random);
        for (int c = 0; c < components; ++c) {
            if (c > 0)
                entry.name += L'\\';
            entry.name += shape.pool[component(random)];
        }
        // One draw settles both kind and ending: 0 to 39 is a directory, 40 to 99 a part, and 97
        // to 99 a part ending in the delimiter if the shape allows it.
        const int kind = percent(random);
        entry.kind = kind < 40 ? EntryKind::eDirectory : EntryKind::ePart;
        if (entry.kind == EntryKind::eDirectory || (shape.partsEndingInDelimiter && kind > 96))
            entry.name += L'\\';
        listing.push_back(entry);
    }
    return listing;
}

} // namespace velk_test
