#include "tools/velkarc/CatalogView.h"

#include "tools/velkarc/EntryFolders.h"
#include "tools/velkarc/LeftOut.h"
#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/PathSelection.h"
#include "tools/velkarc/StandardInput.h"
#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/TreeWalk.h"
#include "tools/velkarc/Utf8Text.h"

#include <Velk/Serialization/CaseFolding.h>
#include <Velk/Serialization/Utf8.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace velkarc {

namespace {

// The names of a full entry name, split at the package delimiter; a
// directory entry's trailing delimiter ends its last name.
std::vector<std::wstring> namesIn(const std::wstring& fullName, bool directory)
{
    std::vector<std::wstring> names;
    std::wstring::size_type from = 0;
    const std::wstring::size_type end =
        directory && fullName.ends_with(ZipData::getDelimiterChar()) ? fullName.size() - 1 : fullName.size();
    while (from <= end) {
        std::wstring::size_type at = fullName.find(ZipData::getDelimiterChar(), from);
        if (at == std::wstring::npos || at > end)
            at = end;
        names.push_back(fullName.substr(from, at - from));
        from = at + 1;
    }
    return names;
}

// A new node named `name`, made by `create`: under its own name when no
// sibling of its kind bears that name in any case (then `count`, the
// parent's children of that kind, grows); otherwise under a placeholder
// first, then renamed, as creating it under its own name gave back that
// sibling. A placeholder that an entry already bears (`known`) is skipped.
template <typename Create, typename Count, typename Known>
auto renamedNode(const std::wstring& name, std::uint64_t& placeholders, const Create& create, const Count& count,
                 const Known& known) -> decltype(create(L""))
{
    const auto before = count();
    if (const auto node = create(name.c_str()); node && count() > before) {
        if (node->getName() != name)
            node->setName(name.c_str(), false);
        return node;
    }
    for (;;) {
        const std::wstring placeholder = L"\x01" + std::to_wstring(++placeholders);
        const auto node = create(placeholder.c_str());
        if (!node)
            return nullptr;
        if (node->getName() != placeholder || known(*node, placeholder))
            continue;
        node->setName(name.c_str(), false);
        return node;
    }
}

// Longer than a symbolic link's target may be (PATH_MAX on Linux).
constexpr std::size_t kMaxLinkTarget = 4096;

} // namespace

CatalogView::CatalogView(std::string path, std::unique_ptr<std::vector<unsigned char>> bytes, ZipCatalog* catalog)
    : m_path(std::move(path))
    , m_bytes(std::move(bytes))
    , m_catalog(catalog)
{
}

const CatalogView::Arrangement& CatalogView::arranged() const
{
    if (!m_arrangement) {
        auto arrangement = std::make_unique<Arrangement>();
        ZipPackage::EZipStatus status = ZipPackage::eZipOk;
        arrangement->tree.reset(ZipPackage::create(status));
        if (!arrangement->tree)
            throw OperationError(name() + ": could not make a tree for the listing");
        arrange(*arrangement);
        m_arrangement = std::move(arrangement);
    }
    return *m_arrangement;
}

CatalogView CatalogView::open(const std::string& path, Recovery recovery)
{
    const std::string shown = path == "-" ? "standard input" : path;
    std::string fault;
    std::string recoveryFault;
    std::vector<std::string> unread;
    ZipCatalog* catalog = nullptr;
    const bool recover = recovery == Recovery::eWanted;
    if (path == "-") {
        // Read where it is, or spooled to a temporary file: never held in
        // memory, whatever its size.
        const std::shared_ptr<StandardInputFile> input = StandardInputFile::open();
        const ZipCatalog::ReadAt readAt = [input](std::uint64_t offset, unsigned char* buffer, std::size_t count,
                                                  std::string& readFault) {
            return input->readAt(offset, buffer, count, readFault);
        };
        catalog = ZipCatalog::open(readAt, input->size(), fault);
        if (!catalog && recover)
            catalog = ZipCatalog::recover(readAt, input->size(), unread, recoveryFault);
    } else {
        const std::wstring widePath = wideArgument(path, "file name '" + path + "'");
        catalog = ZipCatalog::open(widePath.c_str(), fault);
        if (!catalog) {
            requireFileToRead(path);
            if (recover)
                catalog = ZipCatalog::recover(widePath.c_str(), unread, recoveryFault);
        }
    }
    if (!catalog) {
        const char* hint = recovery == Recovery::eOffered
                               ? " (the archive's end records are missing or broken; --recover reads the entries "
                                 "whose local headers and data are whole)"
                               : "";
        throw OperationError(shown + ": " + printable(recover ? recoveryFault : fault) + hint);
    }
    CatalogView view(path, nullptr, catalog);
    if (!fault.empty()) {
        reportFailure(shown + ": " + printable(fault) + "; recovering the entries from their local headers");
        for (const std::string& description : unread)
            reportFailure(shown + ": could not recover " + printable(description));
        view.m_recovered = true;
        view.m_unrecovered = unread.size();
    }
    return view;
}

CatalogView CatalogView::ofStandardInput(std::unique_ptr<std::vector<unsigned char>> bytes)
{
    std::string fault;
    ZipCatalog* catalog = ZipCatalog::open(bytes->data(), bytes->size(), fault);
    if (!catalog)
        throw OperationError("standard input: " + printable(fault));
    return CatalogView("-", std::move(bytes), catalog);
}

std::string CatalogView::name() const
{
    return m_path == "-" ? "standard input" : m_path;
}

std::size_t CatalogView::ChildKeyHash::operator()(const ChildKey& key) const
{
    return std::hash<std::wstring>()(key.name) ^ (std::hash<const void*>()(key.parent) << 1);
}

ZipFolder* CatalogView::newFolder(Arrangement& tree, ZipFolder& parent, const std::wstring& name)
{
    ZipFolder* folder = renamedNode(
        name, tree.placeholders, [&](const wchar_t* childName) { return parent.createFolder(childName); },
        [&] { return parent.folders(); },
        [&](const ZipFolder&, const std::wstring& placeholder) { return tree.folders.count(ChildKey{&parent, placeholder}) != 0; });
    if (folder)
        tree.folders.emplace(ChildKey{&parent, name}, folder);
    return folder;
}

ZipPart* CatalogView::newPart(Arrangement& tree, ZipFolder& parent, const std::wstring& name)
{
    return renamedNode(
        name, tree.placeholders, [&](const wchar_t* childName) { return parent.createPart(childName); },
        [&] { return parent.parts(); }, [&](const ZipPart& part, const std::wstring&) { return tree.entryOf.count(&part) != 0; });
}

ZipFolder* CatalogView::folderAlong(Arrangement& tree, const std::vector<std::wstring>& names)
{
    ZipFolder* folder = tree.tree->getRoot();
    for (const std::wstring& name : names) {
        const auto found = tree.folders.find(ChildKey{folder, name});
        folder = found != tree.folders.end() ? found->second : newFolder(tree, *folder, name);
        if (!folder)
            return nullptr;
    }
    return folder;
}

void CatalogView::arrange(Arrangement& tree) const
{
    // Every entry gets a node of its exact name; of several directory
    // entries of one folder, the last gives its time and mode.
    for (std::uint64_t i = 0; i < m_catalog->entries(); ++i) {
        const ZipCatalogEntry& entry = *m_catalog->entry(i);
        std::vector<std::wstring> names = namesIn(entry.name, entry.isDirectory);
        if (entry.isDirectory) {
            ZipFolder* folder = folderAlong(tree, names);
            if (!folder || folder == tree.tree->getRoot())
                tree.unplaced.push_back(entryName(i) + " (its name has no place in a tree)");
            else
                tree.entryOf[folder] = i;
            continue;
        }
        const std::wstring last = names.back();
        names.pop_back();
        ZipFolder* folder = folderAlong(tree, names);
        ZipPart* part = folder ? newPart(tree, *folder, last) : nullptr;
        if (!part) {
            tree.unplaced.push_back(entryName(i) + " (its name has no place in a tree)");
            continue;
        }
        tree.entryOf.emplace(part, i);
    }
}

std::optional<std::uint64_t> CatalogView::fileEntryNamed(const PackagePath& path) const
{
    if (path.folderOnly || path.names.empty())
        return std::nullopt;
    std::wstring fullName;
    for (const std::wstring& name : path.names) {
        if (!fullName.empty())
            fullName += ZipData::getDelimiterChar();
        fullName += name;
    }
    // A directory entry's name, and only such, ends with the delimiter. Two
    // parts of one exact name: which the path names is the tree's to say.
    const std::vector<std::uint64_t> named = m_catalog->entriesNamed(fullName);
    if (named.size() != 1 || fullName.ends_with(ZipData::getDelimiterChar()))
        return std::nullopt;
    return named.front();
}

const std::vector<std::string>& CatalogView::leftOutByPackage() const
{
    return survey().leftOut;
}

namespace {

// The hash of `name` folded as CaseFolding folds it, with `folded` and
// `narrow` as room: a folded name of ASCII characters alone (a plain ASCII
// name's, the most common, folded by its letters without a new string) is
// hashed as its bytes, a quarter of its wide characters' bytes, any other
// as its wide characters. Names equal once folded fold to one string, so
// their hashes are equal.
std::size_t foldedNameHash(const std::wstring& name, std::wstring& folded, std::string& narrow)
{
    const auto ascii = [](const std::wstring& text) {
        return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
    };
    const std::wstring* letters = &name;
    if (!ascii(name)) {
        folded = Velk::Serialization::CaseFolding::foldCase(name);
        if (!ascii(folded))
            return std::hash<std::wstring>()(folded);
        letters = &folded;
    }
    narrow.resize(letters->size());
    std::transform(letters->begin(), letters->end(), narrow.begin(), [](wchar_t c) {
        return static_cast<char>(c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c);
    });
    return std::hash<std::string>()(narrow);
}

// Leaves in `entries` those whose hash another one's shares: only they can
// bear a name equal to another's. Found in one pass with a table of open
// addressing (each slot an entry's position plus one, 0 for a free slot),
// where sorting every entry costs a factor of the logarithm more.
template <typename Keyed>
void keepSharedHashes(std::vector<Keyed>& entries)
{
    if (entries.size() >= std::numeric_limits<std::uint32_t>::max() / 2)
        return;
    std::size_t slots = 2;
    while (slots < entries.size() * 2)
        slots *= 2;
    std::vector<std::uint32_t> table(slots, 0);
    std::vector<bool> shared(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t slot = entries[i].hash & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
            if (table[slot] == 0) {
                table[slot] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            const std::size_t other = table[slot] - 1;
            if (entries[other].hash == entries[i].hash) {
                shared[other] = true;
                shared[i] = true;
                break;
            }
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (shared[i])
            entries[kept++] = entries[i];
    }
    entries.resize(kept);
}

} // namespace

std::vector<std::string> CatalogView::packageLeftOut(std::vector<Keyed>& parts, std::vector<Keyed>& folders) const
{
    // A package compares names without regard to case: of file entries
    // whose full names are equal so, it keeps the first; of directory
    // entries, the last. The entries whose folded names' hash no other
    // shares are set aside first; the rest are sorted by the hash of their folded
    // names, then by the names ignoring case, then by index, so that each
    // group of equal names lies together in archive order, without a map of
    // every folded name. Names are decoded again where two hashes are
    // equal: they are not held.
    const auto nameOf = [this](const Keyed& keyed) { return m_catalog->name(keyed.index); };
    const auto sameName = [&](const Keyed& a, const Keyed& b) {
        return a.hash == b.hash && Velk::Serialization::CaseFolding::equalIgnoringCase(nameOf(a), nameOf(b));
    };
    const auto order = [&](const Keyed& a, const Keyed& b) {
        if (a.hash != b.hash)
            return a.hash < b.hash;
        const int names = Velk::Serialization::CaseFolding::compareIgnoringCase(nameOf(a), nameOf(b));
        return names != 0 ? names < 0 : a.index < b.index;
    };
    // Each left-out entry with the one kept in its place, by the index at
    // which a reading in archive order finds it left out.
    struct LeftOutEntry
    {
        std::uint64_t foundAt;
        std::uint64_t index;
        std::uint64_t kept;
    };
    const auto leftOutOf = [&](std::vector<Keyed>& entries, bool keepsLast) {
        keepSharedHashes(entries);
        std::sort(entries.begin(), entries.end(), order);
        std::vector<LeftOutEntry> found;
        for (std::size_t first = 0; first < entries.size();) {
            std::size_t end = first + 1;
            while (end < entries.size() && sameName(entries[first], entries[end]))
                ++end;
            // A part is left out when it is read; a directory entry when a
            // later one of its name is.
            for (std::size_t i = first; i + 1 < end; ++i) {
                found.push_back(keepsLast ? LeftOutEntry{entries[i + 1].index, entries[i].index, entries[end - 1].index}
                                          : LeftOutEntry{entries[i + 1].index, entries[i + 1].index, entries[first].index});
            }
            first = end;
        }
        std::sort(found.begin(), found.end(),
                  [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.foundAt < b.foundAt; });
        return found;
    };
    std::vector<std::string> leftOut;
    for (const LeftOutEntry& entry : leftOutOf(parts, false))
        leftOut.push_back(describeLeftOut(m_catalog->name(entry.index), m_catalog->name(entry.kept), false));
    for (const LeftOutEntry& entry : leftOutOf(folders, true))
        leftOut.push_back(describeLeftOut(m_catalog->name(entry.index), m_catalog->name(entry.kept), true));
    return leftOut;
}

const ZipCatalogEntry* CatalogView::entryOf(const ZipData& node) const
{
    const std::unordered_map<const ZipData*, std::uint64_t>& entryOf = arranged().entryOf;
    const auto found = entryOf.find(&node);
    return found == entryOf.end() ? nullptr : m_catalog->entry(found->second);
}

TreeTotals CatalogView::totalsOf(ZipFolder& top) const
{
    return velkarc::totalsOf(top, [this](ZipPart& part) { return sizeOf(part); });
}

TreeTotals CatalogView::archiveTotals() const
{
    return survey().totals;
}

std::uint64_t CatalogView::entryBytes() const
{
    return survey().bytes;
}

const CatalogView::Survey& CatalogView::survey() const
{
    if (m_survey)
        return *m_survey;
    Survey survey;
    TreeTotals& totals = survey.totals;
    FolderNumbers folders;
    // Made once at their final size (entries are mostly parts): growing
    // them would touch and free blocks of memory twice their size.
    std::vector<Keyed> partKeys;
    partKeys.reserve(static_cast<std::size_t>(m_catalog->entries()));
    std::vector<Keyed> folderKeys;
    // Each entry's name and size alone, in buffers kept from one entry to
    // the next: no description (time, mode, fault) is made.
    std::wstring name;
    std::wstring folded;
    std::string narrow;
    const FolderNumbers::Made countFolder = [&](std::uint32_t, std::uint32_t, std::wstring_view) { ++totals.folders; };
    for (std::uint64_t i = 0; i < m_catalog->entries(); ++i) {
        std::uint64_t size = 0;
        m_catalog->nameAndSize(i, name, size);
        const bool directory = name.ends_with(ZipData::getDelimiterChar());
        survey.bytes += size;
        if (!directory) {
            ++totals.parts;
            totals.bytes += size;
        }
        folders.folderOf(name, countFolder);
        const std::size_t hash = foldedNameHash(name, folded, narrow);
        (directory ? folderKeys : partKeys).push_back(Keyed{hash, i});
    }
    survey.leftOut = packageLeftOut(partKeys, folderKeys);
    return *(m_survey = std::move(survey));
}

std::uint64_t CatalogView::bytesBelow(const ZipFolder& folder) const
{
    if (!m_bytesBelowKnown) {
        // Each folder's own parts, then, from the deepest folders up, each
        // folder's bytes added to its parent's.
        std::vector<const ZipFolder*> folders;
        walkTree(
            root(), [&](ZipFolder& child) { folders.push_back(&child); },
            [&](ZipPart& part) { m_bytesBelow[part.getParent()] += sizeOf(part); });
        for (auto at = folders.rbegin(); at != folders.rend(); ++at) {
            const auto own = m_bytesBelow.find(*at);
            if (own != m_bytesBelow.end())
                m_bytesBelow[(*at)->getParent()] += own->second;
        }
        m_bytesBelowKnown = true;
    }
    const auto found = m_bytesBelow.find(&folder);
    return found == m_bytesBelow.end() ? 0 : found->second;
}

std::string CatalogView::pathOf(const ResolvedNode& node) const
{
    const ZipData& data = node.part ? static_cast<const ZipData&>(*node.part) : *node.folder;
    const ZipCatalogEntry* entry = entryOf(data);
    if (!entry)
        return node.part ? displayPath(*node.part) : displayPath(*node.folder);
    return displayPath(entry->name);
}

void CatalogView::reportDirectoryFaults() const
{
    for (std::uint64_t i = 0; i < m_catalog->entries(); ++i) {
        const std::string fault = m_catalog->describe(i).fault;
        if (!fault.empty())
            reportFailure(name() + ": " + entryName(i) + ": " + printable(fault));
    }
}

void CatalogView::reportUnplaced(bool asFailures) const
{
    for (const std::string& description : unplaced()) {
        const std::string message = name() + ": left out " + description;
        if (asFailures)
            reportFailure(message);
        else
            reportProblem(message);
    }
}

std::string CatalogView::entryName(std::uint64_t index) const
{
    std::wstring shown = m_catalog->name(index);
    std::replace(shown.begin(), shown.end(), ZipData::getDelimiterChar(), L'/');
    return "entry '" + printable(shown) + "'";
}

bool CatalogView::read(std::uint64_t index, const ZipCatalog::Sink& sink, std::string& fault) const
{
    if (m_catalog->read(index, sink, fault))
        return true;
    fault = entryName(index) + ": " + printable(fault);
    return false;
}

bool CatalogView::read(const ZipPart& part, const ZipCatalog::Sink& sink, std::string& fault) const
{
    return read(indexOf(part), sink, fault);
}

std::string CatalogView::linkTarget(const ZipPart& part) const
{
    std::string target;
    std::string fault;
    const bool read = m_catalog->read(indexOf(part),
                                      [&](const unsigned char* data, std::size_t size) {
                                          target.append(reinterpret_cast<const char*>(data), size);
                                          return target.size() <= kMaxLinkTarget;
                                      },
                                      fault);
    return read ? target : std::string();
}

} // namespace velkarc
