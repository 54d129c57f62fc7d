/*
 * Wraps the library's ZipEditor for one command: opens or creates an archive, applies changes in
 * memory and writes the result out. m_names mirrors the editor's entries as name and index pairs
 * in name order, which makes folder lookups a search for a common prefix. Each change goes to the
 * editor first and reaches the index only if it succeeded, so the two stay in step. Editor faults
 * come back as text and are raised as OperationError. saveTo() then picks a commit in place, a
 * commit to another path or a stream.
 */
#include "tools/velkarc/EditedArchive.h"

#include "tools/velkarc/LibraryProgress.h"
#include "tools/velkarc/Output.h"
#include "tools/velkarc/StandardInput.h"
#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/Utf8Text.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <set>

namespace velkarc {

namespace {

// Separates the names in an entry name and, at its end, marks a folder. The lookups below depend
// on both uses.
constexpr wchar_t kDelimiter = L'\\';

std::wstring wideFileName(const std::string& path)
{
    return wideArgument(path, "file name '" + path + "'");
}

// True when `name` lies below the folder whose entry name is `prefix`
// (which ends with the delimiter), or is its directory entry.
bool isBelow(const std::wstring& name, const std::wstring& prefix)
{
    // Because the prefix ends with the delimiter, 'docs\' matches 'docs\a.txt' but not
    // 'docs2\a.txt'. An empty prefix matches every name, which entriesBelow() uses for the root.
    return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

// "could not <step> '<path>': <cause>", as the library tells why a write of
// the archive failed (no path for a write into a sink).
std::string failedWriteText(const Velk::Serialization::ZipSaveFault& fault)
{
    std::string text = "could not " + fault.operation;
    if (!fault.path.empty())
        text += " '" + printable(fault.path) + "'";
    return text + ": " + printable(fault.message);
}

} // namespace

// The delimiter appended to the entry name flushes the last name, so no extra step is needed after
// the loop. 'docs\\a.txt' and 'docs\a.txt' both give docs, a.txt, so a name rebuilt from the
// result may differ from the entry's own.
std::vector<std::wstring> namesOfEntry(const ZipCatalogEntry& entry)
{
    std::vector<std::wstring> names;
    std::wstring name;
    for (const wchar_t c : entry.name + kDelimiter) {
        if (c != kDelimiter) {
            name.push_back(c);
        } else if (!name.empty()) {
            names.push_back(std::move(name));
            // A moved-from string has an unspecified value, so it must be cleared before the next
            // name is collected.
            name.clear();
        }
    }
    return names;
}

// The names docs and img give 'docs\img' for a file and 'docs\img\' for a folder. An empty list
// with `folder` set gives a lone delimiter, which is why callers handle the root themselves.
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

// Takes ownership of `editor` and reads it at once to build the index, so it must not be null.
// Indexes where the editor returns no entry are passed over, and entries sharing a name each get
// their own pair.
EditedArchive::EditedArchive(std::string path, ZipEditor* editor) : m_path(std::move(path)), m_editor(editor)
{
    for (std::uint64_t i = 0; i < m_editor->entries(); ++i) {
        if (const ZipCatalogEntry* entry = m_editor->entry(i))
            m_names.emplace(entry->name, i);
    }
}

namespace {

// Throws before the caller goes on to the index, so a failed change leaves m_names as it was.
void requireDone(bool done, const std::string& fault)
{
    if (!done)
        throw OperationError(printable(fault));
}

} // namespace

void EditedArchive::indexAdded(const std::wstring& name)
{
    // The editor decides whether an addition takes over an old entry or gets a new index, so it is
    // asked afterwards. If 'a.txt' was at 3 and find() gives 3, the pair exists already; if it
    // gives 7, a new pair is added.
    const std::uint64_t index = m_editor->find(name.c_str());
    const auto [first, last] = m_names.equal_range(name);
    for (auto at = first; at != last; ++at) {
        if (at->second == index)
            return; // it replaced the entry of that name in its place
    }
    m_names.emplace(name, index);
}

void EditedArchive::remove(std::uint64_t index)
{
    // The name is copied before the removal, since the entry can no longer be looked up by index
    // afterwards.
    const std::wstring name = m_editor->entry(index) ? m_editor->entry(index)->name : std::wstring();
    std::string fault;
    requireDone(m_editor->remove(index, fault), fault);
    const auto [first, last] = m_names.equal_range(name);
    for (auto at = first; at != last; ++at) {
        // Another entry may have the same name, so just the pair with this index is erased. The
        // remaining pairs keep their indexes, which relies on the editor not renumbering entries.
        if (at->second == index) {
            m_names.erase(at);
            return;
        }
    }
}

void EditedArchive::copy(std::uint64_t index, const std::wstring& newName)
{
    std::string fault;
    requireDone(m_editor->copy(index, newName.c_str(), fault), fault);
    indexAdded(newName);
}

void EditedArchive::addFolder(const std::wstring& name, std::int64_t time, std::uint32_t mode)
{
    std::string fault;
    requireDone(m_editor->addFolder(name.c_str(), time, mode, fault), fault);
    // A folder is indexed with its closing delimiter whichever form the caller gave: 'docs' is
    // looked up as 'docs\'. Without it, holdsFolder() would miss an empty folder.
    indexAdded(name.back() == kDelimiter ? name : name + kDelimiter);
}

void EditedArchive::addFile(const std::wstring& name, const std::wstring& filePath, std::int64_t time,
                            std::uint32_t mode)
{
    std::string fault;
    requireDone(m_editor->addFromFile(name.c_str(), filePath.c_str(), time, mode, fault), fault);
    indexAdded(name);
}

void EditedArchive::addBytes(const std::wstring& name, const std::string& bytes, std::int64_t time,
                             std::uint32_t mode)
{
    std::string fault;
    requireDone(m_editor->addFromMemory(name.c_str(), bytes.data(), bytes.size(), time, mode, fault), fault);
    indexAdded(name);
}

EditedArchive EditedArchive::open(const std::string& path)
{
    std::string fault;
    if (isStandardStream(path)) {
        // The editor keeps the reader, and with it the spooled input.
        const std::shared_ptr<StandardInputFile> input = StandardInputFile::open();
        // A ZIP archive has its directory at the end, so the editor needs the total size and reads
        // at any offset, which a plain stream does not offer.
        ZipEditor* editor = ZipEditor::open(
            [input](std::uint64_t offset, unsigned char* buffer, std::size_t count, std::string& readFault) {
                return input->readAt(offset, buffer, count, readFault);
            },
            input->size(), fault);
        // Checked here because the constructor uses the editor straight away.
        if (!editor)
            throw OperationError("standard input: " + printable(fault));
        return EditedArchive(path, editor);
    }
    requireFileToRead(path);
    ZipEditor* editor = ZipEditor::open(wideFileName(path).c_str(), fault);
    if (!editor)
        throw OperationError(path + ": " + printable(fault));
    return EditedArchive(path, editor);
}

EditedArchive EditedArchive::create(const std::string& path)
{
    // An archive for standard output has no file name, so the editor is given null; saveTo() sends
    // such a target through writeTo() instead of a commit.
    const std::wstring widePath = isStandardStream(path) ? std::wstring() : wideFileName(path);
    return EditedArchive(path, ZipEditor::create(widePath.empty() ? nullptr : widePath.c_str()));
}

std::uint64_t EditedArchive::fileEntry(const std::vector<std::wstring>& names) const
{
    // The root is never a file. The name is built without a closing delimiter, so a folder's
    // directory entry does not match.
    return names.empty() ? ZipEditor::kNotFound : m_editor->find(entryNameOf(names, false).c_str());
}

// Names with the prefix stand together in the index, so the first name not less than it settles
// the question. Among 'docs.txt', 'docs2' and 'docs\a', the search for 'docs\' lands on 'docs\a'.
// The root exists even in an empty archive.
bool EditedArchive::holdsFolder(const std::vector<std::wstring>& names) const
{
    if (names.empty())
        return true;
    const std::wstring prefix = entryNameOf(names, true);
    const auto first = m_names.lower_bound(prefix);
    return first != m_names.end() && isBelow(first->first, prefix);
}

// Returns a list of its own instead of a view of the index, so callers can remove or copy entries
// while looping over it.
std::vector<std::uint64_t> EditedArchive::entriesBelow(const std::vector<std::wstring>& names) const
{
    const std::wstring prefix = names.empty() ? std::wstring() : entryNameOf(names, true);
    std::vector<std::uint64_t> below;
    for (auto at = m_names.lower_bound(prefix); at != m_names.end() && isBelow(at->first, prefix); ++at)
        below.push_back(at->second);
    // In the archive's order.
    std::sort(below.begin(), below.end());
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
        // Each leading part of the path counts as a folder, and the set keeps it once. A 10-byte
        // 'docs\img\x.png' adds one part, 10 bytes and the folders 'docs\' and 'docs\img\'; a
        // directory entry 'docs\' adds nothing more.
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
        // Read while `progress` still exists; the block then ends it before any error is raised.
        interrupted = progress.interrupted();
    }
    if (!written && interrupted)
        throw OperationError("standard output: interrupted; what was written is not a whole archive");
    if (!written)
        throw OperationError("standard output: " + failedWriteText(m_editor->lastCommitFault()));
    // Bytes may still wait in the stdio buffer, so a full disk or closed pipe can show up only at
    // this point.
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
    // The paths are compared as text, so './a.zip' for an archive opened as 'a.zip' goes through
    // commitAs().
    if (target == m_path) {
        saved = m_editor->commit(fault, progress.callback());
    } else {
        const std::wstring wideTarget = wideFileName(target);
        saved = m_editor->commitAs(wideTarget.c_str(), fault, progress.callback());
    }
    if (saved)
        return;
    // Tested before the editor's fault, so that a stop by the user is not described as a failed
    // write.
    if (progress.interrupted())
        throw OperationError(target + ": interrupted; any file there is left as it was");
    const Velk::Serialization::ZipSaveFault& cause = m_editor->lastCommitFault();
    // With operation 'write', path 'a.tmp' and message 'disk full', saving a.zip reports "a.zip:
    // could not write 'a.tmp': disk full", followed by what became of the file at the target. That
    // ending depends on whether the replacement had already happened.
    throw OperationError(target + ": " + failedWriteText(cause) +
                         (cause.targetReplaced ? "; the new archive is in its place, but a crash may still undo that"
                                               : "; any file there is left as it was"));
}

} // namespace velkarc
