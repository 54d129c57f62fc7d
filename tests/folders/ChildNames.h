// The names of a folder's child folders, in list order, so that tests
// compare a whole list at once.
#pragma once

#include <Velk/Serialization/ZipFolder.h>

#include <string>
#include <vector>

namespace folders_test {

inline std::vector<std::wstring> childNames(const Velk::Serialization::ZipFolder& folder)
{
    std::vector<std::wstring> names;
    for (std::uint32_t i = 0; i < folder.folders(); ++i)
        names.emplace_back(folder.folder(i)->getName());
    return names;
}

} // namespace folders_test
