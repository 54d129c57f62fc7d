// Test access to a folder's private side: construction without a package,
// the lock word, the replace index and the unlocked lookups.
#pragma once

#include <Velk/Serialization/ZipFolder.h>

#include <memory>
#include <string>
#include <vector>

namespace Velk::Serialization {

class ZipFolderTestAccess
{
public:
    static std::unique_ptr<ZipFolder> makeRoot(const wchar_t* name = L"")
    {
        return std::unique_ptr<ZipFolder>(new ZipFolder(nullptr, name));
    }

    // A folder that names `parent` but is listed nowhere.
    static std::unique_ptr<ZipFolder> makeUnlinked(ZipFolder* parent, const wchar_t* name)
    {
        return std::unique_ptr<ZipFolder>(new ZipFolder(parent, name));
    }

    static SharedSpinLock& lock(const ZipFolder& folder) { return folder.m_lock; }
    static std::uint16_t replaceIndex(const ZipFolder& folder) { return folder.getReplaceIndex(); }
    static void setReplaceIndex(ZipFolder& folder, std::uint16_t index) { folder.setReplaceIndex(index); }
    static ZipFolder* findFolder(const ZipFolder& folder, const wchar_t* name) { return folder.findFolder(name); }
    static ZipFolder* findFolderUnlocked(const ZipFolder& folder, const wchar_t* name)
    {
        return folder._findFolder(name);
    }
};

} // namespace Velk::Serialization

namespace folders_test {

// The names of a folder's child folders, in list order.
inline std::vector<std::wstring> childNames(const Velk::Serialization::ZipFolder& folder)
{
    std::vector<std::wstring> names;
    for (std::uint32_t i = 0; i < folder.folders(); ++i)
        names.emplace_back(folder.folder(i)->getName());
    return names;
}

} // namespace folders_test
