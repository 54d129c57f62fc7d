// Turns the flat lists of loaded nodes, each named by its full path inside
// the archive, into the package tree under the root folder.
//
// The tree is the one that this procedure gives:
//  0. sort the folders by full name (ties keep the order of the list);
//  1. give every part, in list order, the last folder whose full name is
//     the part's prefix up to its last delimiter, making that folder when
//     there is none; the part keeps the rest of its name and is linked
//     unless its folder already holds a part of that name;
//  2. walk the folders from the greatest full name to the smallest (ties
//     from the last to the first), give each the last folder whose full
//     name is its own prefix, again making it when there is none (it is
//     visited in its turn), shorten its name to its last component and link
//     it unless its parent already holds a folder of that name.
// Of several folders of one full name, the walk reaches the last first and
// keeps it; every child of that full name goes to that same folder, so a
// duplicate directory entry never takes content out of the tree with it.
// So each folder's parts come in archive order and its child folders in
// descending order of their full names.
//
// The folders themselves are the trie of the full names: a full name is
// split after each delimiter into components, and each component (without
// its delimiter) is looked up in the folder of the components before it
// through that folder's own name index, which compares without regard to
// case; a missing one is made and linked at once. So a full name costs its
// folder and nothing beside it. The listed folders are placed first, the
// shorter full names before the longer ones (a full name before every name
// it is a prefix of), and of one full name the last listed first, so that a
// listed folder always finds its place free or held by the one it yields
// to. The parts' folders come next, in list order; the parts themselves
// are linked last, once their full names have spelled the folders.
//
// Since the delimiter ends every component but a last one, two full names
// compare as their first differing components do, each with its delimiter,
// and a full name sorts before every name it is a prefix of; so the walk
// from the greatest full name to the smallest is the tree's post-order with
// each folder's children taken from the greatest component to the
// smallest, and each folder's child folders are ordered so once they are
// all made. A listed folder is spelled as listed, a folder made for the
// parts as the first part that needs it spells it, and any other folder as
// its greatest child is. Time and memory stay linear in the total length
// of the names (with a logarithmic factor for the ordering) however deep
// the tree, and nothing recurses over the depth of the tree.
//
// A node that is not linked because its parent holds one of its kind and
// name already is left out of the tree; the builder notes its full name as
// it was listed and the node that holds its place, whose full name is read
// off the finished tree.
#include "src/package/FolderTreeBuilder.h"

#include "platform/os/VelkOS.h"

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Velk::Serialization {

namespace {

// The position of the last delimiter among the first `count` characters of
// `name`, or npos.
std::size_t lastDelimiter(const wchar_t* name, std::size_t count)
{
    for (std::size_t i = count; i > 0; --i) {
        if (name[i - 1] == ZipData::getDelimiterChar())
            return i - 1;
    }
    return std::wstring::npos;
}

// The end of the component of the first `length` characters of `name` that
// starts at `start`: past its delimiter, or `length` for a last component
// without one.
std::size_t componentEnd(const wchar_t* name, std::size_t start, std::size_t length)
{
    std::size_t end = start;
    while (end < length && name[end++] != ZipData::getDelimiterChar()) {
    }
    return end;
}

// True when the folder name `a` followed by the delimiter sorts after `b`
// followed by it, without regard to case. A folder's name holds no
// delimiter, so the two compare as their names do unless one is the
// other's prefix; then the delimiter meets the longer name's next
// character.
bool componentGreater(const ZipData* a, const ZipData* b)
{
    const std::wstring_view x(a->getName());
    const std::wstring_view y(b->getName());
    const auto delimiterAgainst = [](wchar_t next) {
        const char32_t folded = Velk::OS::foldCase(static_cast<char32_t>(next));
        return static_cast<char32_t>(ZipData::getDelimiterChar()) < folded ? -1 : 1;
    };
    if (x.size() < y.size() && Velk::OS::compareIgnoringCase(x, y.substr(0, x.size())) == 0)
        return delimiterAgainst(y[x.size()]) > 0;
    if (y.size() < x.size() && Velk::OS::compareIgnoringCase(y, x.substr(0, y.size())) == 0)
        return delimiterAgainst(x[y.size()]) < 0;
    return Velk::OS::compareIgnoringCase(x, y) > 0;
}

} // namespace

ZipPackage::FolderTreeBuilder::FolderTreeBuilder(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts,
                                                 ZipFolder& root)
    : m_folderList(folders), m_partList(parts), m_root(root)
{
}

void ZipPackage::FolderTreeBuilder::build()
{
    placeFolders();
    linkPartsAndFinish();
}

void ZipPackage::FolderTreeBuilder::placeFolders()
{
    placeListedFolders();
    placePartFolders();
    finishFolders();
    // The parts' notes come before the folders', as the procedure meets
    // them.
    m_folderNotes.swap(m_leftOut);
}

void ZipPackage::FolderTreeBuilder::linkPartsAndFinish()
{
    linkParts();
    m_leftOut.insert(m_leftOut.end(), std::make_move_iterator(m_folderNotes.begin()),
                     std::make_move_iterator(m_folderNotes.end()));
    m_folderNotes.clear();
}

ZipFolder* ZipPackage::FolderTreeBuilder::heldFolder(ZipFolder& parent)
{
    SharedSpinLockGuard guard(parent.m_lock, false);
    return parent._findFolder(m_component.c_str());
}

ZipFolder& ZipPackage::FolderTreeBuilder::childFolder(ZipFolder& parent, const wchar_t* name, std::size_t start,
                                                      std::size_t length)
{
    m_component.assign(name + start, length);
    if (ZipFolder* held = heldFolder(parent))
        return *held;
    std::unique_ptr<ZipFolder> folder(new ZipFolder(nullptr, m_component.c_str()));
    link(parent, *folder);
    // Linked: its parent owns it from here on.
    return *folder.release();
}

ZipPart* ZipPackage::FolderTreeBuilder::link(ZipFolder& parent, ZipPart& node)
{
    SharedSpinLockGuard guard(parent.m_lock, true);
    if (ZipPart* held = parent._findPart(node.getName()))
        return held;
    parent._appendPart(&node);
    // Set only once the node is listed: a node with a parent link is always
    // owned by that parent.
    node.setParent(&parent);
    return nullptr;
}

ZipFolder* ZipPackage::FolderTreeBuilder::link(ZipFolder& parent, ZipFolder& node)
{
    SharedSpinLockGuard guard(parent.m_lock, true);
    if (ZipFolder* held = parent._findFolder(node.getName()))
        return held;
    parent._appendFolder(&node);
    node.setParent(&parent);
    return nullptr;
}

void ZipPackage::FolderTreeBuilder::placeListedFolders()
{
    // By the length of the full name, and of one length the last listed
    // first: a folder's place is then never taken by a folder made for a
    // longer name, and of several folders of one full name the one kept
    // comes first.
    std::vector<std::pair<std::size_t, std::size_t>> order; // (length, position in the list)
    order.reserve(m_folderList.size());
    for (std::size_t i = 0; i < m_folderList.size(); ++i)
        order.emplace_back(std::wcslen(m_folderList[i]->getName()), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    for (const auto& [length, position] : order) {
        ZipFolder& listed = *m_folderList[position];
        const wchar_t* name = listed.getName();
        if (length == 0) {
            // Its children are the root's; it is linked as an empty folder
            // once the others are.
            m_emptyNamed.push_back(&listed);
            continue;
        }
        ZipFolder* parent = &m_root;
        std::size_t start = 0;
        std::size_t end = componentEnd(name, start, length);
        for (; end < length; start = end, end = componentEnd(name, start, length))
            parent = &childFolder(*parent, name, start, end - start - 1);
        // The last component loses its last character, the delimiter that
        // ends a folder entry's name.
        m_component.assign(name + start, end - start - 1);
        if (ZipFolder* kept = heldFolder(*parent)) {
            m_duplicates.emplace(kept, &listed);
            continue;
        }
        const wchar_t* spelling = m_listedNames.emplace_back(name).c_str();
        listed.setName(m_component.c_str(), false);
        m_spelledBy.emplace(&listed, spelling);
        link(*parent, listed);
    }
}

void ZipPackage::FolderTreeBuilder::placePartFolders()
{
    // Parts of one folder mostly come one after another: a part spelling
    // its folder as the one before did gets that one's folder at once.
    std::wstring previousPrefix;
    ZipFolder* previousFolder = nullptr;
    for (ZipPart* part : m_partList) {
        const wchar_t* fullName = part->getName();
        const std::size_t delimiter = lastDelimiter(fullName, std::wcslen(fullName));
        ZipFolder* folder = &m_root;
        if (delimiter != std::wstring::npos) {
            const std::wstring_view prefix(fullName, delimiter + 1);
            if (previousFolder == nullptr || prefix != previousPrefix) {
                for (std::size_t start = 0; start < prefix.size();) {
                    const std::size_t end = componentEnd(fullName, start, prefix.size());
                    folder = &childFolder(*folder, fullName, start, end - start - 1);
                    start = end;
                }
                // A folder made or passed through for other names takes
                // this part's spelling, which stays valid until the parts
                // are linked.
                m_spelledBy.emplace(folder, fullName);
                previousFolder = folder;
                previousPrefix.assign(prefix);
            }
            folder = previousFolder;
        }
        if (!m_partRuns.empty() && m_partRuns.back().folder == folder)
            ++m_partRuns.back().count;
        else
            m_partRuns.push_back({folder, 1});
    }
}

void ZipPackage::FolderTreeBuilder::spell(ZipFolder& folder, const wchar_t* fullName, std::size_t offset)
{
    // The spelling is the name's own up to case: simple case folding keeps
    // every code point in its plane, so both take the same characters, and
    // the name keeps its hash in its parent's index.
    std::wmemcpy(folder.m_name, fullName + offset, std::wcslen(folder.m_name));
}

void ZipPackage::FolderTreeBuilder::finishFolders()
{
    // Post-order over the tree, children from the greatest to the smallest,
    // with the path from the root on a stack of its own. Each step holds
    // the folder, its next child, where its name begins in the full names
    // below it, and the name that spells its greatest child.
    struct Step
    {
        ZipFolder* folder;
        std::size_t next;
        std::size_t offset;
        const wchar_t* greatestSpelling;
    };
    const auto stepInto = [](ZipFolder* folder, std::size_t offset) {
        std::sort(folder->m_folders.begin(), folder->m_folders.end(), componentGreater);
        return Step{folder, 0, offset, nullptr};
    };
    std::vector<Step> path;
    path.push_back(stepInto(&m_root, 0));
    while (!path.empty()) {
        Step& step = path.back();
        ZipFolder& folder = *step.folder;
        if (step.next < folder.m_folders.size()) {
            ZipFolder* child = folder.m_folders[step.next++];
            const std::size_t offset = &folder == &m_root ? 0 : step.offset + std::wcslen(folder.getName()) + 1;
            path.push_back(stepInto(child, offset));
            continue;
        }
        const Step done = step;
        path.pop_back();
        if (path.empty())
            break;
        const auto own = m_spelledBy.find(&folder);
        const wchar_t* spelling = own != m_spelledBy.end() ? own->second : done.greatestSpelling;
        spell(folder, spelling, done.offset);
        if (path.back().next == 1)
            path.back().greatestSpelling = spelling;
        const auto [first, last] = m_duplicates.equal_range(&folder);
        for (auto duplicate = first; duplicate != last; ++duplicate)
            m_leftOut.push_back({duplicate->second->getName(), &folder, ZipLeftOutEntry::eSameNameAsKeptFolder});
    }
    for (ZipFolder* listed : m_emptyNamed) {
        if (const ZipFolder* kept = link(m_root, *listed))
            m_leftOut.push_back({listed->getName(), kept, ZipLeftOutEntry::eSameNameAsKeptFolder});
    }
}

void ZipPackage::FolderTreeBuilder::linkParts()
{
    std::size_t next = 0;
    for (const PartRun& run : m_partRuns) {
        run.folder->reserveParts(run.count);
        for (std::size_t i = 0; i < run.count; ++i) {
            ZipPart& part = *m_partList[next++];
            const wchar_t* fullName = part.getName();
            m_component.assign(fullName);
            const std::size_t delimiter = lastDelimiter(fullName, m_component.size());
            if (delimiter != std::wstring::npos)
                part.setName(fullName + delimiter + 1, false);
            // Of two parts of one name in one folder the first stays.
            if (const ZipPart* kept = link(*run.folder, part))
                m_leftOut.push_back({m_component, kept, ZipLeftOutEntry::eSameNameAsKeptPart});
        }
    }
}
std::vector<ZipLeftOutEntry> ZipPackage::FolderTreeBuilder::leftOutEntries() const
{
    std::vector<ZipLeftOutEntry> entries;
    entries.reserve(m_leftOut.size());
    for (const LeftOut& leftOut : m_leftOut) {
        // The kept node's names from the root down, each folder's with the
        // delimiter that ends a directory entry's name.
        std::vector<const ZipData*> path;
        for (const ZipData* node = leftOut.kept; node->getParent() != nullptr; node = node->getParent())
            path.push_back(node);
        std::wstring kept;
        for (auto node = path.rbegin(); node != path.rend(); ++node) {
            if (!kept.empty() || node != path.rbegin())
                kept += ZipData::getDelimiterChar();
            kept += (*node)->getName();
        }
        if (leftOut.reason == ZipLeftOutEntry::eSameNameAsKeptFolder)
            kept += ZipData::getDelimiterChar();
        entries.push_back({leftOut.name, std::move(kept), leftOut.reason});
    }
    return entries;
}

void ZipPackage::FolderTreeBuilder::destroyUnlinked(std::vector<ZipFolder*>& folders,
                                                    std::vector<ZipPart*>& parts) noexcept
{
    // First drop every node that has a parent: it belongs to the tree, or to
    // a folder that was left out and is destroyed below with its subtree.
    // Only then destroy the rest, so that no destroyed node is looked at.
    for (ZipFolder*& folder : folders) {
        if (folder->getParent() != nullptr)
            folder = nullptr;
    }
    for (ZipPart*& part : parts) {
        if (part->getParent() != nullptr)
            part = nullptr;
    }
    for (ZipFolder* folder : folders)
        delete folder;
    for (ZipPart* part : parts)
        delete part;
    folders.clear();
    parts.clear();
}

bool ZipPackage::buildFolderTree(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder* root,
                                 std::vector<ZipLeftOutEntry>& leftOut)
{
    try {
        FolderTreeBuilder builder(folders, parts, *root);
        builder.build();
        leftOut = builder.leftOutEntries();
    } catch (...) {
        FolderTreeBuilder::destroyUnlinked(folders, parts);
        throw;
    }
    FolderTreeBuilder::destroyUnlinked(folders, parts);
    return true;
}

} // namespace Velk::Serialization
