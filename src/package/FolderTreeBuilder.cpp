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
// Full names are not compared whole. They are split after each delimiter
// into components, and every full name is a node of a trie keyed by its
// parent's node and its last component (delimiter included) without regard
// to case. Since the delimiter ends every component but a last one, two
// full names compare as their first differing components do, and a full
// name sorts before every name it is a prefix of; so the walk from the
// greatest full name to the smallest is the trie's post-order with each
// node's children taken from the greatest component to the smallest. A
// folder made for the parts is spelled as the first part that needs it
// spells it; one made in the walk as its first child there, its greatest,
// spells it, and that child's name spells every folder still to be made
// above it too, so they are made together. Time and memory stay linear in
// the total length of the names (with a logarithmic factor for the
// ordering) however deep the tree, whether a parent already holds a name is
// asked of the parent's own name index, and nothing recurses over the depth
// of the tree.
//
// A node that is not linked because its parent holds one of its kind and
// name already is left out of the tree; the builder notes its full name as
// it was listed and the node that holds its place, whose full name is read
// off the finished tree.
#include "src/package/FolderTreeBuilder.h"

#include "platform/os/VelkOS.h"

#include <cwchar>
#include <deque>
#include <functional>
#include <map>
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

} // namespace

bool ZipPackage::FolderTreeBuilder::ChildLess::operator()(const ChildKey& a, const ChildKey& b) const
{
    if (a.parent != b.parent)
        return std::less<const FullName*>()(a.parent, b.parent);
    return Velk::OS::wcsicmp(a.component.c_str(), b.component.c_str()) < 0;
}

ZipPackage::FolderTreeBuilder::FolderTreeBuilder(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts,
                                                 ZipFolder& root)
    : m_folderList(folders), m_partList(parts), m_root(root)
{
    for (ZipFolder* folder : m_folderList) {
        const wchar_t* name = folder->getName();
        fullNameOf(name, std::wcslen(name)).listed.push_back(folder);
    }
}

ZipPackage::FolderTreeBuilder::FullName& ZipPackage::FolderTreeBuilder::fullNameOf(const wchar_t* name,
                                                                                   std::size_t length)
{
    FullName* node = &m_top;
    while (node->length < length) {
        const std::size_t start = node->length;
        std::size_t end = start;
        while (end < length && name[end++] != ZipData::getDelimiterChar()) {
        }
        m_key.parent = node;
        m_key.component.assign(name + start, end - start);
        if (const auto it = m_children.find(m_key); it != m_children.end()) {
            node = it->second;
            continue;
        }
        FullName& child = m_fullNames.emplace_back();
        child.parent = node;
        child.length = end;
        m_children.emplace(m_key, &child);
        node = &child;
    }
    return *node;
}

void ZipPackage::FolderTreeBuilder::makeFolder(FullName& fullName, const wchar_t* spelling)
{
    // The last component without the delimiter that ends it.
    const std::size_t start = fullName.parent->length;
    m_key.component.assign(spelling + start, fullName.length - start - 1);
    // The folder list owns the new folder from here on, so that it is
    // released with the others whatever happens next.
    std::unique_ptr<ZipFolder> folder(new ZipFolder(nullptr, m_key.component.c_str()));
    m_folderList.push_back(folder.get());
    fullName.made = folder.release();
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

void ZipPackage::FolderTreeBuilder::linkParts()
{
    // Parts of one folder mostly come one after another: a part spelling
    // its folder as the one before did gets that one's node at once.
    std::wstring previousPrefix;
    FullName* previousFolder = nullptr;
    for (ZipPart* part : m_partList) {
        const wchar_t* fullName = part->getName();
        m_listedName.assign(fullName);
        const std::size_t delimiter = lastDelimiter(fullName, std::wcslen(fullName));
        ZipFolder* parent = &m_root;
        if (delimiter != std::wstring::npos) {
            const std::wstring_view prefix(fullName, delimiter + 1);
            if (previousFolder == nullptr || prefix != previousPrefix) {
                previousFolder = &fullNameOf(fullName, delimiter + 1);
                previousPrefix.assign(prefix);
            }
            FullName& folder = *previousFolder;
            if (folder.folder() == nullptr) {
                folder.spelling = m_spellings.emplace_back(fullName, delimiter + 1).c_str();
                makeFolder(folder, folder.spelling);
            }
            parent = folder.folder();
            part->setName(part->getName() + delimiter + 1, false);
        }
        // Of two parts of one name in one folder the first stays.
        if (const ZipPart* kept = link(*parent, *part))
            m_leftOut.push_back({m_listedName, kept, ZipLeftOutEntry::eSameNameAsKeptPart});
    }
}

void ZipPackage::FolderTreeBuilder::linkFolder(FullName& fullName, ZipFolder& folder)
{
    const bool listed = &folder != fullName.made;
    if (listed)
        m_listedName.assign(folder.getName());
    if (const ZipFolder* kept = linkFolderUnder(fullName, folder, listed)) {
        // Only a listed folder can meet one of its name: a folder is made
        // for a full name that none is listed for.
        m_leftOut.push_back({m_listedName, kept, ZipLeftOutEntry::eSameNameAsKeptFolder});
    }
}

ZipFolder* ZipPackage::FolderTreeBuilder::linkFolderUnder(FullName& fullName, ZipFolder& folder, bool listed)
{
    if (fullName.parent == nullptr) {
        // A folder of the empty full name.
        return link(m_root, folder);
    }
    if (fullName.parent == &m_top) {
        // A listed name loses its last character, the delimiter that ends a
        // folder entry's name.
        if (listed)
            folder.terminateNameAt(fullName.length - 1);
        return link(m_root, folder);
    }
    FullName& parent = *fullName.parent;
    if (parent.folder() == nullptr) {
        // The first child the walk reaches: its name spells its parent and
        // every folder still to be made above, which it reaches first too.
        const wchar_t* spelling = listed ? folder.getName() : fullName.spelling;
        for (FullName* above = &parent; above != &m_top && above->folder() == nullptr; above = above->parent)
            makeFolder(*above, spelling);
    }
    if (listed)
        folder.setName(folder.getName() + parent.length, true);
    return link(*parent.folder(), folder);
}

void ZipPackage::FolderTreeBuilder::visit(FullName& fullName)
{
    if (fullName.listed.empty()) {
        // The empty full name has a folder only when one is listed.
        if (fullName.made != nullptr)
            linkFolder(fullName, *fullName.made);
        return;
    }
    for (auto folder = fullName.listed.rbegin(); folder != fullName.listed.rend(); ++folder)
        linkFolder(fullName, **folder);
}

void ZipPackage::FolderTreeBuilder::linkFolders()
{
    // Post-order over the trie, children from the greatest to the smallest,
    // with the path from the top kept on a stack of its own.
    // Each step of the path holds the full name, its next child and the end
    // of its children, walking its range of the map backwards.
    struct Step
    {
        FullName* node;
        Children::reverse_iterator next;
        Children::reverse_iterator end;
    };
    const auto stepInto = [this](FullName* node) {
        const auto [first, last] = m_children.equal_range(node);
        return Step{node, Children::reverse_iterator(last), Children::reverse_iterator(first)};
    };
    std::vector<Step> path;
    path.push_back(stepInto(&m_top));
    while (!path.empty()) {
        Step& step = path.back();
        FullName& node = *step.node;
        if (step.next != step.end) {
            FullName* child = step.next->second;
            ++step.next;
            path.push_back(stepInto(child));
            continue;
        }
        visit(node);
        path.pop_back();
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
        builder.linkParts();
        builder.linkFolders();
        leftOut = builder.leftOutEntries();
    } catch (...) {
        FolderTreeBuilder::destroyUnlinked(folders, parts);
        throw;
    }
    FolderTreeBuilder::destroyUnlinked(folders, parts);
    return true;
}

} // namespace Velk::Serialization
