/*
 * Opens the archive read-only, then extracts its file entries into memory in index order and stops
 * at the first CZipException. A failure to open gives the engine's message alone; a failure in an
 * entry puts the entry's name before it.
 */
#include "ArchiveDiagnosis.h"

#include "Utf8Text.h"

#include <ZipArchive.h>
#include <ZipEngine/ZipException.h>
#include <ZipMemFile.h>

namespace velkarc {

std::optional<std::string> findArchiveFault(const std::wstring& path)
{
    CZipArchive archive;
    try {
        archive.Open(path.c_str(), CZipArchive::zipOpenReadOnly);
    } catch (const CZipException& error) {
        return std::string(error.what());
    }
    const std::uint64_t count = archive.GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const CZipFileHeader* header = archive.GetFileInfo(i);
        // An entry without a header is passed over like a directory, so neither is ever named as a
        // fault.
        if (!header || header->IsDirectory())
            continue;
        // One entry at a time: its bytes are dropped before the next is read.
        CZipMemFile content;
        try {
            archive.ExtractFile(i, content);
        } catch (const CZipException& error) {
            std::wstring name = header->GetFileName().str();
            for (wchar_t& c : name) {
                if (c == L'\\')
                    c = L'/';
            }
            return "entry '" + printable(name) + "': " + error.what();
        }
    }
    return std::nullopt;
}

} // namespace velkarc
