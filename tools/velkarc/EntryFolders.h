// The folders an archive's entries imply, as a tree of the entries holds
// them: one for each distinct exact path that a directory entry names or a
// name passes through (empty names between delimiters included; the root is
// none of them).
#pragma once

#include <Velk/Serialization/ZipCatalog.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace velkarc {

// Numbers the folders from 1 in the order the entries bring them (the root
// is 0). A folder is found by its parent's number and its own name, so that
// an entry costs the length of its name however deep it lies.
class FolderNumbers
{
public:
    static constexpr std::uint32_t kRoot = 0;

    // Called for each folder made new, shallowest first: its number, its
    // parent's and its path (a view of the entry's name).
    using Made = std::function<void(std::uint32_t folder, std::uint32_t parent, std::wstring_view path)>;

    // The number of the folder a directory entry names or a file entry lies
    // in (the root for a file whose name has no delimiter). The entry's name
    // must outlive this object: the folders keep views of it.
    std::uint32_t folderOf(const Velk::Serialization::ZipCatalogEntry& entry, const Made& made);

private:
    struct Key
    {
        std::uint32_t parent;
        std::wstring_view name;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const
        {
            return std::hash<std::wstring_view>()(key.name) ^ (std::size_t{key.parent} * 0x9E3779B97F4A7C15u);
        }
    };

    std::unordered_map<Key, std::uint32_t, KeyHash> m_numbers;
};

} // namespace velkarc
