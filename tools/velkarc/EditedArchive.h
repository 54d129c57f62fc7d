// An archive opened or created for one edit command, through the library's
// editor: the archive as it is (every entry under its exact name), changed
// in memory, then written back, the entries left alone copied as they are.
// The archive "-" is read from standard input and written to standard
// output.
#pragma once

#include "tools/velkarc/TreeWalk.h"

#include <Velk/Serialization/ZipEditor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velkarc {

using Velk::Serialization::ZipCatalogEntry;
using Velk::Serialization::ZipEditor;

class EditedArchive
{
public:
    // Failures raise OperationError naming the file and the reason.
    static EditedArchive open(const std::string& path);
    // An empty archive that saveTo() writes to `path`.
    static EditedArchive create(const std::string& path);

    // True for "-", the archive on standard input or output.
    static bool isStandardStream(const std::string& path) { return path == "-"; }

    const ZipEditor& editor() const { return *m_editor; }

    // The editor's changes, kept in the index of names below; each raises
    // OperationError with the editor's fault when it fails.
    void remove(std::uint64_t index);
    void copy(std::uint64_t index, const std::wstring& newName);
    void addFolder(const std::wstring& name, std::int64_t time, std::uint32_t mode);
    void addFile(const std::wstring& name, const std::wstring& filePath, std::int64_t time, std::uint32_t mode);
    void addBytes(const std::wstring& name, const std::string& bytes, std::int64_t time, std::uint32_t mode);
    const std::string& path() const { return m_path; }
    // The archive as messages name it: its path, or "standard input".
    std::string name() const { return isStandardStream(m_path) ? "standard input" : m_path; }

    // Lookups along a path's names, exact as the names are: the file entry
    // of that name (ZipEditor::kNotFound when none); whether a folder of
    // that name is there (a directory entry, or entries below it); the
    // folder's entries, its own directory entry and everything below it.
    std::uint64_t fileEntry(const std::vector<std::wstring>& names) const;
    bool holdsFolder(const std::vector<std::wstring>& names) const;
    std::vector<std::uint64_t> entriesBelow(const std::vector<std::wstring>& names) const;

    // Folders (named by directory entries or by the entries below them),
    // file entries and their bytes.
    TreeTotals totals() const;

    // Writes the edited archive to `target`: its own path or another (a new
    // file beside it, renamed over it, so a failure leaves any file there as
    // it was), or "-" for standard output.
    void saveTo(const std::string& target);

private:
    struct Destroy
    {
        void operator()(ZipEditor* editor) const { ZipEditor::destroy(editor); }
    };

    EditedArchive(std::string path, ZipEditor* editor);
    // Notes the entry of `name` that an addition placed.
    void indexAdded(const std::wstring& name);
    void writeToStandardOutput();

    std::string m_path;
    std::unique_ptr<ZipEditor, Destroy> m_editor;
    // Every entry's name with its index, in name order, so that a folder's
    // entries are one range.
    std::multimap<std::wstring, std::uint64_t> m_names;
};

// The names of an entry's path (empty names left out), and the entry name
// of a path's names: joined by the delimiter, a folder's with one more.
std::vector<std::wstring> namesOfEntry(const ZipCatalogEntry& entry);
std::wstring entryNameOf(const std::vector<std::wstring>& names, bool folder);

} // namespace velkarc
