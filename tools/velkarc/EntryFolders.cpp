#include "tools/velkarc/EntryFolders.h"

#include <Velk/Serialization/ZipData.h>

namespace velkarc {

std::uint32_t FolderNumbers::folderOf(const Velk::Serialization::ZipCatalogEntry& entry, const Made& made)
{
    const wchar_t delimiter = Velk::Serialization::ZipData::getDelimiterChar();
    const std::wstring_view name = entry.name;
    // A file's last name is its own; a directory entry's trailing delimiter
    // ends its own.
    std::wstring_view path = name;
    if (entry.isDirectory) {
        if (path.ends_with(delimiter))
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
        const auto [found, added] =
            m_numbers.emplace(Key{folder, path.substr(start, end - start)}, static_cast<std::uint32_t>(m_numbers.size() + 1));
        if (added)
            made(found->second, folder, path.substr(0, end));
        folder = found->second;
        if (at == std::wstring_view::npos)
            return folder;
        start = at + 1;
    }
}

} // namespace velkarc
