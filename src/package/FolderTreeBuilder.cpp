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
// Instead of a sorted array that is searched and re-sorted, the folders are
// grouped by full name in an ordered map, and whether a parent already holds
// a name is asked of the parent's own name index, so that an archive with
// many entries loads in O(n log n) of its entries whatever the shape of its
// tree. Names of any
// length are handled, and nothing recurses over the depth of the tree.
#include <Velk/Serialization/ZipPackage.h>

#include "VelkOS.h"

#include <cwchar>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velk::Serialization {

namespace {

// The order of full names: the names' order without regard to case.
struct NameLess
{
    bool operator()(const std::wstring& a, const std::wstring& b) const
    {
        return Velk::OS::wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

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

class ZipPackage::FolderTreeBuilder
{
public:
    FolderTreeBuilder(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder& root);

    FolderTreeBuilder(const FolderTreeBuilder&) = delete;
    FolderTreeBuilder& operator=(const FolderTreeBuilder&) = delete;

    void linkParts();
    void linkFolders();

    // Destroys every listed node that did not become part of the tree, with
    // whatever was linked below it, and empties both lists. Throws nothing.
    static void destroyUnlinked(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts) noexcept;

private:
    // All folders of one full name (equal without regard to case), in the
    // order of the folder list. The last of them is the one the walk keeps,
    // and every child of that full name is linked to it.
    struct FullName
    {
        std::vector<ZipFolder*> folders;
    };

    using FullNameMap = std::map<std::wstring, FullName, NameLess>;

    // The folders of the full name `key`, made when none is listed.
    FullName& folderNamed(const std::wstring& key);
    void linkFolder(ZipFolder& folder);

    // Links `node` under `parent` unless `parent` holds a child of its kind
    // and name already; gives whether it did.
    static bool link(ZipFolder& parent, ZipPart& node);
    static bool link(ZipFolder& parent, ZipFolder& node);

    std::vector<ZipFolder*>& m_folderList;
    std::vector<ZipPart*>& m_partList;
    ZipFolder& m_root;
    FullNameMap m_fullNames;
    std::wstring m_key; // reused for prefixes
};

ZipPackage::FolderTreeBuilder::FolderTreeBuilder(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts,
                                                 ZipFolder& root)
    : m_folderList(folders), m_partList(parts), m_root(root)
{
    for (ZipFolder* folder : m_folderList)
        m_fullNames[folder->getName()].folders.push_back(folder);
}

ZipPackage::FolderTreeBuilder::FullName& ZipPackage::FolderTreeBuilder::folderNamed(const std::wstring& key)
{
    if (auto it = m_fullNames.find(key); it != m_fullNames.end())
        return it->second;
    // The folder list owns the new folder from here on, so that it is
    // released with the others whatever happens next.
    std::unique_ptr<ZipFolder> folder(new ZipFolder(nullptr, key.c_str()));
    m_folderList.push_back(folder.get());
    ZipFolder* made = folder.release();
    FullName& entry = m_fullNames[key];
    entry.folders.push_back(made);
    return entry;
}

bool ZipPackage::FolderTreeBuilder::link(ZipFolder& parent, ZipPart& node)
{
    SharedSpinLockGuard guard(parent.m_lock, true);
    if (parent._findPart(node.getName()) != nullptr)
        return false;
    parent._appendPart(&node);
    // Set only once the node is listed: a node with a parent link is always
    // owned by that parent.
    node.setParent(&parent);
    return true;
}

bool ZipPackage::FolderTreeBuilder::link(ZipFolder& parent, ZipFolder& node)
{
    SharedSpinLockGuard guard(parent.m_lock, true);
    if (parent._findFolder(node.getName()) != nullptr)
        return false;
    parent._appendFolder(&node);
    node.setParent(&parent);
    return true;
}

void ZipPackage::FolderTreeBuilder::linkParts()
{
    for (ZipPart* part : m_partList) {
        const wchar_t* fullName = part->getName();
        const std::size_t delimiter = lastDelimiter(fullName, std::wcslen(fullName));
        ZipFolder* parent = &m_root;
        if (delimiter != std::wstring::npos) {
            m_key.assign(fullName, delimiter + 1);
            FullName& folder = folderNamed(m_key);
            parent = folder.folders.back();
            part->setName(part->getName() + delimiter + 1, false);
        }
        // Of two parts of one name in one folder the first stays.
        link(*parent, *part);
    }
}

void ZipPackage::FolderTreeBuilder::linkFolder(ZipFolder& folder)
{
    const wchar_t* fullName = folder.getName();
    const std::size_t length = std::wcslen(fullName);
    // The last character is the trailing delimiter and is not examined.
    const std::size_t delimiter = length < 2 ? std::wstring::npos : lastDelimiter(fullName, length - 1);
    if (delimiter == std::wstring::npos) {
        if (length > 0)
            folder.terminateNameAt(length - 1);
        link(m_root, folder);
        return;
    }
    m_key.assign(fullName, delimiter + 1);
    FullName& parentName = folderNamed(m_key);
    folder.setName(fullName + delimiter + 1, true);
    link(*parentName.folders.back(), folder);
}

void ZipPackage::FolderTreeBuilder::linkFolders()
{
    // The walk always takes the greatest full name left and then forgets it.
    // A folder's prefix sorts before the folder, so the folders that the walk
    // makes are visited in their turn, and no folder still to come looks for
    // a name already visited. Forgetting them keeps the memory for a deep
    // chain of folders that the archive does not list proportional to its
    // depth.
    while (!m_fullNames.empty()) {
        const auto greatest = std::prev(m_fullNames.end());
        const std::vector<ZipFolder*>& sameName = greatest->second.folders;
        for (auto folder = sameName.rbegin(); folder != sameName.rend(); ++folder)
            linkFolder(**folder);
        m_fullNames.erase(greatest);
    }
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

bool ZipPackage::buildFolderTree(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder* root)
{
    try {
        FolderTreeBuilder builder(folders, parts, *root);
        builder.linkParts();
        builder.linkFolders();
    } catch (...) {
        FolderTreeBuilder::destroyUnlinked(folders, parts);
        throw;
    }
    FolderTreeBuilder::destroyUnlinked(folders, parts);
    return true;
}

} // namespace Velk::Serialization
