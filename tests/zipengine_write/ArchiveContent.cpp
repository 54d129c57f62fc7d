/*
 * Fills an archive from a list of entry specs and reads an archive's entries back into plain
 * structures that a test can compare. Names are turned into the engine's backslash form before
 * they are added, and that same conversion gives a test the name to expect on reading. File
 * contents pass through memory files in both directions, so nothing here needs a file on disk for
 * them.
 */
#include "ArchiveContent.h"

#include "TempDir.h"
#include "ZipMemFile.h"
#include "ZipPlatform.h"

#include <algorithm>

namespace enginewrite {

void addEntries(CZipArchive& archive, const std::vector<EntrySpec>& entries)
{
    archive.SetSystemCompatibility(CZipArchive::zipUnix);
    for (const EntrySpec& spec : entries) {
        const std::wstring name = packageName(spec.name);
        // The conversion has already turned `docs/` into `docs\`, so a folder shows by its
        // trailing backslash. The empty check comes first because back() needs at least one
        // character.
        if (!name.empty() && name.back() == L'\\') {
            CZipFileHeader folder;
            folder.SetSystemAttr(ZipPlatform::GetDefaultDirAttributes());
            folder.SetFileName(name.c_str(), false);
            folder.SetModificationTime(kFixedModTime);
            // A folder has no data, so its entry is closed straight after opening, before the next
            // one is started.
            archive.OpenNewFile(folder, 0, nullptr);
            archive.CloseNewFile(false);
            continue;
        }
        CZipMemFile content;
        content.Write(spec.data.data(), spec.data.size());
        CZipAddNewFileInfo info(content, name.c_str());
        info.m_iComprLevel = spec.level;
        info.m_uReplaceIndex = spec.replaceIndex;
        archive.AddNewFile(info);
    }
}

std::vector<ReadEntry> readEntries(CZipArchive& archive)
{
    std::vector<ReadEntry> entries;
    for (std::uint64_t i = 0; i < archive.GetCount(); ++i) {
        const CZipFileHeader* header = archive.GetFileInfo(i);
        ReadEntry entry;
        entry.name = header->GetFileName(true).str();
        entry.directory = header->IsDirectory();
        CZipMemFile content;
        content.SetLength(header->GetUncompressedSize());
        archive.ExtractFile(i, content, true, 0x10000);
        // Folders and empty files leave `data` empty without touching the buffer pointer.
        if (content.GetLength() != 0)
            entry.data.assign(reinterpret_cast<const char*>(content.GetDirectData()), content.GetLength());
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::wstring packageName(const std::string& utf8Name)
{
    std::wstring name = velk_test::widen(utf8Name);
    std::replace(name.begin(), name.end(), L'/', L'\\');
    return name;
}

} // namespace enginewrite
