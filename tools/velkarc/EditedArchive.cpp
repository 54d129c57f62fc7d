#include "EditedArchive.h"

#include "LibraryProgress.h"
#include "Output.h"
#include "StandardInput.h"
#include "ToolError.h"
#include "Utf8Text.h"

#include <cerrno>
#include <cstdio>
#include <set>

namespace velkarc {

namespace {

constexpr wchar_t kDelimiter = L'\\';

std::wstring wideFileName(const std::string& path)
{
    return wideArgument(path, "file name '" + path + "'");
}

// True when `name` lies below the folder whose entry name is `prefix`
// (which ends with the delimiter), or is its directory entry.
bool isBelow(const std::wstring& name, const std::wstring& prefix)
{
    return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<std::wstring> namesOfEntry(const ZipCatalogEntry& entry)
{
    std::vector<std::wstring> names;
    std::wstring name;
    for (const wchar_t c : entry.name + kDelimiter) {
        if (c != kDelimiter) {
            name.push_back(c);
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            name.clear();
        }
    }
    return names;
}

std::wstring entryNameOf(const std::vector<std::wstring>& names, bool folder)
{
    std::wstring joined;
    for (const std::wstring& name : names) {
        if (!joined.empty())
            joined += kDelimiter;
        joined += name;
    }
    if (folder)
        joined += kDelimiter;
    return joined;
}

EditedArchive::EditedArchive(std::string path, std::unique_ptr<std::vector<unsigned char>> input, ZipEditor* editor)
    : m_path(std::move(path)), m_input(std::move(input)), m_editor(editor)
{
}

EditedArchive EditedArchive::open(const std::string& path)
{
    std::string fault;
    if (isStandardStream(path)) {
        auto bytes = std::make_unique<std::vector<unsigned char>>(readStandardInput());
        ZipEditor* editor = ZipEditor::open(bytes->data(), bytes->size(), fault);
        if (!editor)
            throw OperationError("standard input: " + printable(fault));
        return EditedArchive(path, std::move(bytes), editor);
    }
    requireFileToRead(path);
    ZipEditor* editor = ZipEditor::open(wideFileName(path).c_str(), fault);
    if (!editor)
        throw OperationError(path + ": " + printable(fault));
    return EditedArchive(path, nullptr, editor);
}

EditedArchive EditedArchive::create(const std::string& path)
{
    const std::wstring widePath = isStandardStream(path) ? std::wstring() : wideFileName(path);
    return EditedArchive(path, nullptr, ZipEditor::create(widePath.empty() ? nullptr : widePath.c_str()));
}

std::uint64_t EditedArchive::fileEntry(const std::vector<std::wstring>& names) const
{
    return names.empty() ? ZipEditor::kNotFound : m_editor->find(entryNameOf(names, false).c_str());
}

bool EditedArchive::holdsFolder(const std::vector<std::wstring>& names) const
{
    if (names.empty())
        return true;
    const std::wstring prefix = entryNameOf(names, true);
    for (std::uint64_t i = 0; i < m_editor->entries(); ++i) {
        if (const ZipCatalogEntry* entry = m_editor->entry(i); entry && isBelow(entry->name, prefix))
            return true;
    }
    return false;
}

std::vector<std::uint64_t> EditedArchive::entriesBelow(const std::vector<std::wstring>& names) const
{
    const std::wstring prefix = entryNameOf(names, true);
    std::vector<std::uint64_t> below;
    for (std::uint64_t i = 0; i < m_editor->entries(); ++i) {
        if (const ZipCatalogEntry* entry = m_editor->entry(i); entry && (names.empty() || isBelow(entry->name, prefix)))
            below.push_back(i);
    }
    return below;
}

TreeTotals EditedArchive::totals() const
{
    TreeTotals totals;
    std::set<std::wstring> folders;
    for (std::uint64_t i = 0; i < m_editor->entries(); ++i) {
        const ZipCatalogEntry* entry = m_editor->entry(i);
        if (!entry)
            continue;
        std::vector<std::wstring> names = namesOfEntry(*entry);
        if (!entry->isDirectory) {
            ++totals.parts;
            totals.bytes += entry->size;
            if (!names.empty())
                names.pop_back();
        }
        for (std::size_t depth = 1; depth <= names.size(); ++depth)
            folders.insert(entryNameOf({names.begin(), names.begin() + static_cast<std::ptrdiff_t>(depth)}, true));
    }
    totals.folders = folders.size();
    return totals;
}

void EditedArchive::writeToStandardOutput()
{
    std::string fault;
    bool written = false;
    bool interrupted = false;
    {
        LibraryProgress progress(true);
        written = m_editor->writeTo(
            [](const unsigned char* data, std::size_t size) {
                writeOut(reinterpret_cast<const char*>(data), size);
                return true;
            },
            fault, progress.callback());
        interrupted = progress.interrupted();
    }
    if (!written && interrupted)
        throw OperationError("standard output: interrupted; what was written is not a whole archive");
    if (!written)
        throw OperationError("standard output: could not write the archive (" + printable(fault) + ")");
    if (std::fflush(stdout) != 0)
        throw OperationError(describeSystemError("standard output", errno));
}

void EditedArchive::saveTo(const std::string& target)
{
    if (isStandardStream(target)) {
        writeToStandardOutput();
        return;
    }
    std::string fault;
    bool saved = false;
    LibraryProgress progress(true);
    if (target == m_path) {
        saved = m_editor->commit(fault, progress.callback());
    } else {
        const std::wstring wideTarget = wideFileName(target);
        saved = m_editor->commitAs(wideTarget.c_str(), fault, progress.callback());
    }
    if (!saved && progress.interrupted())
        throw OperationError(target + ": interrupted; any file there is left as it was");
    // The system's message, without the path the engine puts before it.
    if (const std::string prefix = target + ": "; fault.starts_with(prefix))
        fault.erase(0, prefix.size());
    if (!saved)
        throw OperationError(target + ": could not write the archive (" + printable(fault) +
                             "); any file there is left as it was");
}

} // namespace velkarc
