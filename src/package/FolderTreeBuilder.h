// The builder of the package tree from the flat lists of loaded nodes
// (FolderTreeBuilder.cpp says how), for buildFolderTree and for an open
// that links the tree while its entries are still being extracted.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Velk::Serialization {

class ZipPackage::FolderTreeBuilder
{
public:
    FolderTreeBuilder(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder& root);

    FolderTreeBuilder(const FolderTreeBuilder&) = delete;
    FolderTreeBuilder& operator=(const FolderTreeBuilder&) = delete;

    // Links every listed node into the tree, or notes it as left out:
    // placeFolders(), then linkPartsAndFinish().
    void build();
    // The first step of build(): puts every folder in its place, listed or
    // made for the names that pass through it, and finds each part's folder;
    // the parts keep their full names and stay unlinked.
    void placeFolders();
    // The second step: links the parts into their folders, each folder's
    // part list and index made at once for the parts that go to it.
    void linkPartsAndFinish();
    // The nodes left out by the linking, described; call once the tree is
    // complete.
    std::vector<ZipLeftOutEntry> leftOutEntries() const;

    // Destroys every listed node that did not become part of the tree, with
    // whatever was linked below it, and empties both lists. Throws nothing.
    static void destroyUnlinked(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts) noexcept;

private:
    // Puts the listed folders in their places, with the folders their
    // names pass through.
    void placeListedFolders();
    // Finds the folder of every part, making it when missing, without
    // linking the parts yet: their full names still spell their folders.
    void placePartFolders();
    // Orders each folder's child folders, spells the folders made for
    // others' names, and notes the listed folders left out.
    void finishFolders();
    // Links the parts, in list order, into the folders found for them.
    void linkParts();

    // The child folder of `parent` named `length` characters of `name` from
    // `start`, made when missing.
    ZipFolder& childFolder(ZipFolder& parent, const wchar_t* name, std::size_t start, std::size_t length);
    // The child folder of `parent` named as m_component, or null.
    ZipFolder* heldFolder(ZipFolder& parent);
    // Gives `folder` the spelling of its name at `offset` in `fullName`.
    static void spell(ZipFolder& folder, const wchar_t* fullName, std::size_t offset);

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
    // Consecutive parts of the part list that go to one folder.
    struct PartRun
    {
        ZipFolder* folder;
        std::size_t count;
    };

    std::vector<ZipFolder*>& m_folderList;
    std::vector<ZipPart*>& m_partList;
    ZipFolder& m_root;
    // The full name that spells each folder that has its own: a listed
    // folder's (kept in m_listedNames once its name is shortened) or the
    // first part's that it was made or found for. The other folders are
    // made for the names that pass through them and spelled at the end.
    std::unordered_map<const ZipFolder*, const wchar_t*> m_spelledBy;
    std::deque<std::wstring> m_listedNames;
    // Listed folders of a full name that has one kept already: the kept
    // folder and the one left out, in the order they are left out.
    std::multimap<const ZipFolder*, ZipFolder*> m_duplicates;
    // Listed folders of the empty full name, last listed first.
    std::vector<ZipFolder*> m_emptyNamed;
    std::vector<PartRun> m_partRuns;
    std::wstring m_component; // reused for the name looked up
    std::vector<LeftOut> m_leftOut;
    // The folders' notes, set aside by placeFolders() to follow the parts'.
    std::vector<LeftOut> m_folderNotes;
};

} // namespace Velk::Serialization
