#include "tools/velkarc/EntrySelection.h"

#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/PathSelection.h"

#include <Velk/Serialization/CaseFolding.h>

#include <algorithm>
#include <set>
#include <utility>

namespace velkarc {

namespace {

// Whether `names` from `n` on match `pattern` from `p` on; a pattern name
// "**" stands for any number of names, none included, except at the end,
// where it stands for what lies below ("doc/**" is not doc itself).
bool pathMatches(const std::vector<std::wstring>& pattern, std::size_t p, const std::vector<std::wstring>& names,
                 std::size_t n)
{
    if (p == pattern.size())
        return n == names.size();
    if (pattern[p] == L"**") {
        const bool last = p + 1 == pattern.size();
        for (std::size_t skipped = last ? n + 1 : n; skipped <= names.size(); ++skipped) {
            if (pathMatches(pattern, p + 1, names, skipped))
                return true;
        }
        return false;
    }
    return n < names.size() && nameMatches(pattern[p], names[n]) && pathMatches(pattern, p + 1, names, n + 1);
}

// The selection without what lies in a folder it holds.
EntrySelection outermost(const EditedArchive& archive, const std::set<std::vector<std::wstring>>& folders,
                         const std::vector<std::uint64_t>& files)
{
    EntrySelection selection;
    // Whether a folder above the one `names` gives is selected.
    const auto inSelectedFolder = [&](const std::vector<std::wstring>& names) {
        for (std::size_t length = 1; length < names.size(); ++length) {
            if (folders.contains({names.begin(), names.begin() + static_cast<std::ptrdiff_t>(length)}))
                return true;
        }
        return false;
    };
    for (const std::vector<std::wstring>& folder : folders) {
        if (!inSelectedFolder(folder))
            selection.folders.push_back(folder);
    }
    for (const std::uint64_t index : files) {
        const std::vector<std::wstring> names = namesOfEntry(*archive.editor().entry(index));
        if (!inSelectedFolder(names))
            selection.files.push_back(index);
    }
    // In listing order: by name without regard to case, then exactly.
    std::sort(selection.files.begin(), selection.files.end(), [&](std::uint64_t a, std::uint64_t b) {
        const std::wstring& nameA = archive.editor().entry(a)->name;
        const std::wstring& nameB = archive.editor().entry(b)->name;
        const int order = Velk::Serialization::CaseFolding::compareIgnoringCase(nameA, nameB);
        return order != 0 ? order < 0 : nameA < nameB;
    });
    return selection;
}

} // namespace

EntrySelection selectEntries(const EditedArchive& archive, const std::string& operand)
{
    const PackagePath path = parsePackagePath(operand);
    EntrySelection selection;
    if (!hasWildcards(operand)) {
        const std::uint64_t file = path.folderOnly ? ZipEditor::kNotFound : archive.fileEntry(path.names);
        if (file != ZipEditor::kNotFound)
            selection.files.push_back(file);
        else if (!path.names.empty() && archive.holdsFolder(path.names))
            selection.folders.push_back(path.names);
        return selection;
    }
    std::set<std::vector<std::wstring>> folders;
    std::vector<std::uint64_t> files;
    const ZipEditor& editor = archive.editor();
    for (std::uint64_t i = 0; i < editor.entries(); ++i) {
        const ZipCatalogEntry* entry = editor.entry(i);
        if (!entry)
            continue;
        const std::vector<std::wstring> names = namesOfEntry(*entry);
        // The folders along the entry's path, its own when it is one.
        const std::size_t folderDepth = entry->isDirectory || names.empty() ? names.size() : names.size() - 1;
        if (!entry->isDirectory && !path.folderOnly && pathMatches(path.names, 0, names, 0))
            files.push_back(i);
        for (std::size_t depth = 1; depth <= folderDepth; ++depth) {
            std::vector<std::wstring> folder(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(depth));
            if (pathMatches(path.names, 0, folder, 0))
                folders.insert(std::move(folder));
        }
    }
    return outermost(archive, folders, files);
}

} // namespace velkarc
