// The folders an archive's entries imply, as a tree of the entries holds
// them: one for each distinct exact path that a directory entry names or a
// name passes through (empty names between delimiters included; the root is
// none of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
    // in (the root for a file whose name has no delimiter), from the entry's
    // full name (a directory entry's ends with the delimiter). The folders
    // keep their own names: the entry's may go once this returns.
    std::uint32_t folderOf(std::wstring_view name, const Made& made);

private:
    // A folder's own name under its parent's number. Looked up by a view of
    // the entry's name (KeyView), so that finding a known folder copies
    // nothing.
    struct Key
    {
        std::uint32_t parent;
        std::wstring name;
    };
    struct KeyView
    {
        std::uint32_t parent;
        std::wstring_view name;
    };
    struct KeyHash
    {
        using is_transparent = void;
        std::size_t operator()(const KeyView& key) const
        {
            return std::hash<std::wstring_view>()(key.name) ^ (std::size_t{key.parent} * 0x9E3779B97F4A7C15u);
        }
        std::size_t operator()(const Key& key) const { return (*this)(KeyView{key.parent, key.name}); }
    };
    struct KeyEqual
    {
        using is_transparent = void;
        static KeyView viewOf(const KeyView& key) { return key; }
        static KeyView viewOf(const Key& key) { return KeyView{key.parent, key.name}; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            return viewOf(a).parent == viewOf(b).parent && viewOf(a).name == viewOf(b).name;
        }
    };

    std::unordered_map<Key, std::uint32_t, KeyHash, KeyEqual> m_numbers;
};

} // namespace velkarc
