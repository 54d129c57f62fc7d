// What the editor tests share: owning pointers, an archive's entries as the
// catalog reads them, and the raw bytes each entry takes in its file.
#pragma once

#include <Velk/Serialization/ZipCatalog.h>
#include <Velk/Serialization/ZipEditor.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace editortest {

struct EditorDeleter
{
    void operator()(Velk::Serialization::ZipEditor* editor) const { Velk::Serialization::ZipEditor::destroy(editor); }
};
using EditorPtr = std::unique_ptr<Velk::Serialization::ZipEditor, EditorDeleter>;

// The editor of the archive at `path` (UTF-8); a test failure when it does
// not open.
EditorPtr openEditor(const std::string& path);

// One entry as the catalog reads it back.
struct ReadEntry
{
    std::string name; // UTF-8, `/` between the names
    std::string content; // or "fault: <cause>" when it does not read
    std::int64_t time = 0;
    std::uint32_t mode = 0;
};

// Every entry of the archive at `path`, in directory order; a test failure
// when it does not open.
std::vector<ReadEntry> readArchive(const std::string& path);

// The bytes of each entry in its file, local header through data
// descriptor, by UTF-8 name (`/` between the names) as the engine's reader
// finds them.
std::map<std::string, std::string> entryBytes(const std::string& path);

} // namespace editortest
