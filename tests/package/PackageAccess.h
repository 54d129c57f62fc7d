// What the package tests reach behind the public interface: nodes made as
// the loader makes them, replace indexes, a part's in-memory file, the
// linking operations and the tree building itself.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include "ZipMemFile.h"

#include <cstdint>
#include <vector>

namespace Velk::Serialization {

class ZipFolderTestAccess
{
public:
    // An unlinked folder, as the loader makes one.
    static ZipFolder* makeFolder(const wchar_t* name) { return new ZipFolder(nullptr, name); }
    static std::uint16_t replaceIndex(const ZipFolder& folder) { return folder.getReplaceIndex(); }
    static void setReplaceIndex(ZipFolder& folder, std::uint16_t index) { folder.setReplaceIndex(index); }
    static ZipFolder* findFolder(const ZipFolder& folder, const wchar_t* name) { return folder.findFolder(name); }
    static bool addPart(ZipFolder& folder, const ZipPart& part) { return folder.addPart(&part); }
    // Appends `child` to the folder's list under its exclusive lock.
    static void appendFolder(ZipFolder& folder, ZipFolder& child)
    {
        SharedSpinLockGuard guard(folder.m_lock, true);
        folder._appendFolder(&child);
    }
};

class ZipPartTestAccess
{
public:
    // An unlinked part, as the loader makes one.
    static ZipPart* makePart(const wchar_t* name, std::uint16_t replaceIndex)
    {
        return ZipPart::create(nullptr, name, replaceIndex);
    }
    static std::uint16_t replaceIndex(const ZipPart& part) { return part.getReplaceIndex(); }
    static void setReplaceIndex(ZipPart& part, std::uint16_t index) { part.setReplaceIndex(index); }
    static CZipMemFile& memFile(const ZipPart& part) { return *part.impl(); }
    static void install(ZipPart& part, CZipMemFile* memFile) { part.impl(memFile); }
};

class ZipPackageTestAccess
{
public:
    static bool buildFolderTree(std::vector<ZipFolder*>& folders, std::vector<ZipPart*>& parts, ZipFolder* root)
    {
        return ZipPackage::buildFolderTree(folders, parts, root);
    }
};

// ZipData's protected parent link and name cut, reached the way a derived
// class may name them.
struct NodeLinks : ZipData
{
    static void assignParent(ZipData& node, ZipData* parent) { (node.*(&NodeLinks::setParent))(parent); }
    static void cutName(ZipData& node, std::uint64_t index) { (node.*(&NodeLinks::terminateNameAt))(index); }
};

} // namespace Velk::Serialization
