#include "EntryFolders.h"

#include <Velk/Serialization/ZipData.h>

namespace velkarc {

void forEachFolderOf(const Velk::Serialization::ZipCatalogEntry& entry,
                     const std::function<bool(std::wstring_view path)>& folder)
{
    const wchar_t delimiter = Velk::Serialization::ZipData::getDelimiterChar();
    const std::wstring_view name = entry.name;
    // Every name between delimiters counts, an empty one too: a file's last
    // name is its own, a directory entry's trailing delimiter ends its own.
    std::wstring_view::size_type end = name.size();
    if (entry.isDirectory) {
        if (name.ends_with(delimiter))
            --end;
    } else {
        end = name.rfind(delimiter);
        if (end == std::wstring_view::npos)
            return;
    }
    while (folder(name.substr(0, end)) && end != 0) {
        end = name.rfind(delimiter, end - 1);
        if (end == std::wstring_view::npos)
            return;
    }
}

} // namespace velkarc
