/*
 * Finds an entry's folder by walking its path down from the root, looking up each name under the
 * number reached so far and adding what is missing. The map persists between calls, so later
 * entries reuse earlier folders.
 */
#include "tools/velkarc/EntryFolders.h"

#include <Velk/Serialization/ZipData.h>

namespace velkarc {

std::uint32_t FolderNumbers::folderOf(std::wstring_view name, const Made& made)
{
    const wchar_t delimiter = Velk::Serialization::ZipData::getDelimiterChar();
    // A file's last name is its own; a directory entry's trailing delimiter
    // ends its own.
    std::wstring_view path = name;
    if (path.ends_with(delimiter)) {
        // Only one delimiter goes, so a second one before it still yields an empty-named folder.
        path.remove_suffix(1);
    } else {
        const std::size_t last = name.rfind(delimiter);
        if (last == std::wstring_view::npos)
            return kRoot;
        path = name.substr(0, last);
    }
    std::uint32_t folder = kRoot;
    for (std::size_t start = 0;;) {
        const std::size_t at = path.find(delimiter, start);
        const std::size_t end = at == std::wstring_view::npos ? path.size() : at;
        const std::wstring_view own = path.substr(start, end - start);
        auto found = m_numbers.find(KeyView{folder, own});
        if (found == m_numbers.end()) {
            // The size is read before the insertion, so the first folder gets 1 and 0 stays the
            // root's.
            found = m_numbers.emplace(Key{folder, std::wstring(own)}, static_cast<std::uint32_t>(m_numbers.size() + 1)).first;
            made(found->second, folder, path.substr(0, end));
        }
        folder = found->second;
        if (at == std::wstring_view::npos)
            return folder;
        start = at + 1;
    }
}

} // namespace velkarc
