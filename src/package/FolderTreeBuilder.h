// The builder of the package tree from the flat lists of loaded nodes
// (FolderTreeBuilder.cpp says how), for buildFolderTree and for an open
// that links the tree while its entries are still being extracted.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Velk::Serialization {

class ZipPackage::FolderTreeBuilder
{
public:
    FolderTreeBuilder(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder& root);

    FolderTreeBuilder(const FolderTreeBuilder&) = delete;
    FolderTreeBuilder& operator=(const FolderTreeBuilder&) = delete;

    void linkParts();
    void linkFolders();
    // The nodes left out by the linking, described; call once the tree is
    // complete.
    std::vector<ZipLeftOutEntry> leftOutEntries() const;

    // Destroys every listed node that did not become part of the tree, with
    // whatever was linked below it, and empties both lists. Throws nothing.
    static void destroyUnlinked(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts) noexcept;

private:
    // One full name (names equal without regard to case are one), a node of
    // the trie. The node of the empty full name is the trie's root; the
    // nodes right below it are the full names of top-level folders.
    struct FullName
    {
        FullName* parent = nullptr;
        std::size_t length = 0; // of the full name, in characters
        // The listed folders of this full name in list order; the last is
        // the one the walk keeps and every child goes to.
        std::vector<ZipFolder*> listed;
        // The folder made for this full name when none is listed.
        ZipFolder* made = nullptr;
        // For a folder made for a part: the part's full prefix as it was
        // spelled, which spells the folders made above this one. Few full
        // names have one, so it is kept out of line (in m_spellings).
        const wchar_t* spelling = nullptr;

        ZipFolder* folder() const { return listed.empty() ? made : listed.back(); }
    };

    // A full name's place among its parent's children: the parent and the
    // last component, delimiter included.
    struct ChildKey
    {
        const FullName* parent;
        std::wstring component;
    };
    // The children of one full name lie together, in the order of their
    // components without regard to case; a bare parent compares with all of
    // its children as equal, so that they are found as one range.
    struct ChildLess
    {
        using is_transparent = void;
        bool operator()(const ChildKey& a, const ChildKey& b) const;
        bool operator()(const ChildKey& a, const FullName* parent) const
        {
            return std::less<const FullName*>()(a.parent, parent);
        }
        bool operator()(const FullName* parent, const ChildKey& b) const
        {
            return std::less<const FullName*>()(parent, b.parent);
        }
    };
    // Every full name's children in one map, not a map in each full name:
    // most full names of a deep tree have one child, and an empty map in
    // each of them would cost as much as the entry.
    using Children = std::map<ChildKey, FullName*, ChildLess>;

    // The node of the first `length` characters of `name`, made with the
    // nodes above it when missing.
    FullName& fullNameOf(const wchar_t* name, std::size_t length);
    // Makes the folder of `fullName`, named by its last component as
    // `spelling`, a full name that begins with it, spells it.
    void makeFolder(FullName& fullName, const wchar_t* spelling);
    void linkFolder(FullName& fullName, ZipFolder& folder);
    // Shortens a listed folder's name and links it; gives null, or the
    // folder of its name already there.
    ZipFolder* linkFolderUnder(FullName& fullName, ZipFolder& folder, bool listed);
    void visit(FullName& fullName);

    // Links `node` under `parent` unless `parent` holds a child of its kind
    // and name already; gives null when it did, else that child.
    static ZipPart* link(ZipFolder& parent, ZipPart& node);
    static ZipFolder* link(ZipFolder& parent, ZipFolder& node);

    // A node left out: its full name as listed and the node in its place.
    struct LeftOut
    {
        std::wstring name;
        const ZipData* kept;
        ZipLeftOutEntry::EReason reason;
    };

    std::vector<ZipFolder*>& m_folderList;
    std::vector<ZipPart*>& m_partList;
    ZipFolder& m_root;
    FullName m_top;                   // the empty full name
    std::deque<FullName> m_fullNames; // every other one; a deque keeps them in place
    std::deque<std::wstring> m_spellings; // the spellings of folders made for parts, kept in place
    Children m_children;
    ChildKey m_key;                   // reused for looking up components
    std::wstring m_listedName;        // reused for a node's full name before it is shortened
    std::vector<LeftOut> m_leftOut;
};

} // namespace Velk::Serialization
