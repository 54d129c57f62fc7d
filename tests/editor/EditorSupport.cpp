/*
 * Opens archives for the editor tests and reads them back in two ways: through the catalog, which
 * yields decoded content, and through the engine's reader, which yields each entry's raw bytes.
 * Both give names as UTF-8 with `/`, so their results can be matched by name. An archive that the
 * editor or catalog cannot open is recorded as a non-fatal failure, and the caller goes on with a
 * null pointer or an empty list.
 */
#include "tests/editor/EditorSupport.h"

#include "engine/core/ZipArchiveReader.h"
#include "engine/facade/ZipFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace editortest {

using Velk::Serialization::ZipCatalog;
using Velk::Serialization::ZipEditor;

namespace {

std::string slashed(const std::wstring& name)
{
    std::string utf8 = Velk::OS::toUtf8(name);
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return utf8;
}

} // namespace

EditorPtr openEditor(const std::string& path)
{
    std::string fault;
    EditorPtr editor(ZipEditor::open(velk_test::widen(path).c_str(), fault));
    EXPECT_NE(editor, nullptr) << fault;
    return editor;
}

std::vector<ReadEntry> readArchive(const std::string& path)
{
    std::string fault;
    std::unique_ptr<ZipCatalog, void (*)(ZipCatalog*)> catalog(
        ZipCatalog::open(velk_test::widen(path).c_str(), fault), [](ZipCatalog* c) { ZipCatalog::destroy(c); });
    EXPECT_NE(catalog, nullptr) << fault;
    std::vector<ReadEntry> entries;
    if (!catalog)
        return entries;
    for (std::uint64_t i = 0; i < catalog->entries(); ++i) {
        const auto& entry = *catalog->entry(i);
        ReadEntry read{slashed(entry.name), {}, entry.modificationTime, entry.mode};
        // A failed read drops the pieces that had arrived and keeps the cause instead, so two
        // archives can still be compared on an entry neither can read.
        if (!catalog->read(
                i,
                [&](const unsigned char* data, std::size_t size) {
                    read.content.append(reinterpret_cast<const char*>(data), size);
                    return true;
                },
                fault))
            read.content = "fault: " + fault;
        entries.push_back(std::move(read));
    }
    return entries;
}

std::map<std::string, std::string> entryBytes(const std::string& path)
{
    const std::string bytes = velk_test::readFileBytes(path);
    CZipFile file(Velk::OS::defaultEnv(), velk_test::widen(path).c_str(), CZipFile::modeRead);
    // Faulty entries stay listed with their fault, so one bad entry fails its own expectation
    // below and the others still give their spans.
    ZipEngine::ZipArchiveReader reader(file, {.keepsFaultyEntries = true});
    std::map<std::string, std::string> spans;
    for (std::uint64_t i = 0; i < reader.count(); ++i) {
        const ZipEngine::EntryRecord header = reader.record(i);
        EXPECT_EQ(reader.entryFault(i), nullptr) << slashed(header.fileName);
        if (reader.entryFault(i) != nullptr)
            continue;
        const std::uint64_t begin = header.localHeaderOffset;
        // Offsets count from the start of the file: an entry at 100 that ends at 160 gives
        // substr(100, 60).
        spans[slashed(header.packageName())] = bytes.substr(begin, reader.entryEnd(i) - begin);
    }
    return spans;
}

} // namespace editortest
