// An archive as the commands that only read see it: the library's catalog of
// its entries (from the central directory; nothing loaded or inflated),
// arranged in a tree of empty folders and parts under the entries' exact
// names, as every ZIP tool shows them: entries whose names differ only in
// case are separate nodes side by side. Each part and each folder named by a
// directory entry knows its entry; the entry's data is read, streamed, only
// when asked for. An entry that cannot be read concerns that entry alone.
// The tree is made on first need: a command that looks up one exact name
// (fileEntryNamed()) or only goes through the entries never pays for it.
#pragma once

#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/TreeWalk.h"

#include <Velk/Serialization/ZipCatalog.h>
#include <Velk/Serialization/ZipPackage.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipCatalog;
using Velk::Serialization::ZipCatalogEntry;
using Velk::Serialization::ZipData;
using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

// What a command does with an archive whose end records or central
// directory are missing or broken.
enum class Recovery
{
    eUnavailable, // it fails, naming the cause
    eOffered,     // it fails, naming the cause and --recover
    eWanted       // --recover: the entries are found from their local headers
};

class CatalogView
{
public:
    // The archive at `path`, or on standard input for "-". An archive whose
    // directory does not read raises OperationError naming the cause;
    // unless `recovery` wants its entries recovered, which reports the
    // cause and what could not be recovered as failures.
    static CatalogView open(const std::string& path, Recovery recovery = Recovery::eUnavailable);
    // The archive in `bytes`, which messages call standard input.
    static CatalogView ofStandardInput(std::unique_ptr<std::vector<unsigned char>> bytes);

    ZipFolder& root() const { return *arranged().tree->getRoot(); }
    // Whether the entries were recovered from the local headers, and how
    // many stretches of the file could not be.
    bool recovered() const { return m_recovered; }
    std::size_t unrecovered() const { return m_unrecovered; }
    // The archive as messages name it: its path, or "standard input".
    std::string name() const;

    // The entry that `node` stands for: every part's, and a folder's when a
    // directory entry names it (the last such); otherwise null. Held, with
    // every entry's, until the view goes, as the tree is.
    const ZipCatalogEntry* entryOf(const ZipData& node) const;
    std::uint64_t sizeOf(const ZipPart& part) const { return entryOf(part)->size; }
    TreeTotals totalsOf(ZipFolder& top) const;
    // The parts, folders and bytes the whole tree holds, counted from the
    // entries without making it: a part for each file entry, a folder for
    // each distinct exact path along the names. Counted on the first call,
    // with entryBytes().
    TreeTotals archiveTotals() const;
    // The bytes all entries declare, a directory entry's too.
    std::uint64_t entryBytes() const;
    // The bytes of every part below `folder`, worked out for all folders at
    // once on the first call.
    std::uint64_t bytesBelow(const ZipFolder& folder) const;
    // The node's full path for messages and listings ("doc/a.txt",
    // "doc/"): from its entry's name when it has one, in one conversion.
    std::string pathOf(const ResolvedNode& node) const;
    std::uint64_t entries() const { return m_catalog->entries(); }

    // The entries whose names have no place in a tree (a directory entry
    // of the root, a name no node can bear), described, in
    // archive order: listed nowhere, and a failure where they are wanted.
    const std::vector<std::string>& unplaced() const { return arranged().unplaced; }
    // The entries a package opened from this archive would leave out,
    // described: each whose full name equals an earlier entry's ignoring
    // case (for directory entries, a later one's). Worked out on the first
    // call, with archiveTotals(): only checking the archive needs it.
    const std::vector<std::string>& leftOutByPackage() const;
    // Reports each fault the directory shows, naming the entry.
    void reportDirectoryFaults() const;
    // Reports each entry that has no place in the tree, as a failure or a
    // warning.
    void reportUnplaced(bool asFailures) const;

    // Hands the entry's data to `sink` in pieces; false, with `fault`
    // naming the entry and the cause, when it does not read whole and match
    // its CRC-32 (the pieces given before stay given).
    bool read(std::uint64_t index, const ZipCatalog::Sink& sink, std::string& fault) const;
    bool read(const ZipPart& part, const ZipCatalog::Sink& sink, std::string& fault) const;
    // The index of the entry a part stands for.
    std::uint64_t indexOf(const ZipPart& part) const { return arranged().entryOf.at(&part); }
    // The index of the one file entry whose name is exactly `path`'s, found
    // by one pass over the entries, without the tree; none when no file
    // entry or several bear that name, or `path` means a folder (the tree
    // then tells what the path names).
    std::optional<std::uint64_t> fileEntryNamed(const PackagePath& path) const;
    // The entry described for this call, and its full name alone: neither
    // makes the catalog hold a description of every entry.
    ZipCatalogEntry entry(std::uint64_t index) const { return m_catalog->describe(index); }
    std::wstring nameOf(std::uint64_t index) const { return m_catalog->name(index); }
    // "entry 'doc/a.txt'", for messages.
    std::string entryName(std::uint64_t index) const;

    // A symbolic link's target, read from its data; empty when it does not
    // read or is too long to be one.
    std::string linkTarget(const ZipPart& part) const;

private:
    struct DestroyCatalog
    {
        void operator()(ZipCatalog* catalog) const { ZipCatalog::destroy(catalog); }
    };
    struct DestroyPackage
    {
        void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
    };

    CatalogView(std::string path, std::unique_ptr<std::vector<unsigned char>> bytes, ZipCatalog* catalog);

    // A folder's child folders by their exact names.
    struct ChildKey
    {
        const ZipFolder* parent;
        std::wstring name;
        bool operator==(const ChildKey&) const = default;
    };
    struct ChildKeyHash
    {
        std::size_t operator()(const ChildKey& key) const;
    };
    // The tree of the entries and what placing them found.
    struct Arrangement
    {
        std::unique_ptr<ZipPackage, DestroyPackage> tree;
        std::unordered_map<const ZipData*, std::uint64_t> entryOf;
        std::unordered_map<ChildKey, ZipFolder*, ChildKeyHash> folders;
        // Counts the placeholder names new nodes are created under.
        std::uint64_t placeholders = 0;
        std::vector<std::string> unplaced;
    };

    // The tree, made on the first call.
    const Arrangement& arranged() const;
    // Places every entry in `tree` under its exact name, noting what has
    // no place.
    void arrange(Arrangement& tree) const;
    // An entry by the hash of its folded name.
    struct Keyed
    {
        std::size_t hash;
        std::uint64_t index;
    };
    // The entries leftOutByPackage() describes, from the parts and the
    // directory entries by their folded names' hashes.
    std::vector<std::string> packageLeftOut(std::vector<Keyed>& parts, std::vector<Keyed>& folders) const;
    // The folders along `names`, made where missing; null when a name is
    // one no folder can bear. Every name is kept as it is, an empty or
    // unsafe one too: extraction refuses those.
    static ZipFolder* folderAlong(Arrangement& tree, const std::vector<std::wstring>& names);
    // A new child of `parent` named exactly `name`, beside any sibling that
    // bears it in another case; null when no node can bear it.
    static ZipFolder* newFolder(Arrangement& tree, ZipFolder& parent, const std::wstring& name);
    static ZipPart* newPart(Arrangement& tree, ZipFolder& parent, const std::wstring& name);

    std::string m_path;
    // The bytes of an archive read from standard input, which the catalog
    // reads in place.
    std::unique_ptr<std::vector<unsigned char>> m_bytes;
    std::unique_ptr<ZipCatalog, DestroyCatalog> m_catalog;
    mutable std::unique_ptr<Arrangement> m_arrangement;
    bool m_recovered = false;
    std::size_t m_unrecovered = 0;
    // What one pass over the entries finds for archiveTotals(),
    // entryBytes() and leftOutByPackage(), on the first call.
    struct Survey
    {
        TreeTotals totals;
        std::uint64_t bytes = 0;
        std::vector<std::string> leftOut;
    };
    const Survey& survey() const;
    mutable std::optional<Survey> m_survey;
    mutable std::unordered_map<const ZipData*, std::uint64_t> m_bytesBelow;
    mutable bool m_bytesBelowKnown = false;
};

} // namespace velkarc
