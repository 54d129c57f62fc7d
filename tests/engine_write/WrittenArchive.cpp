/*
 * Turns lists of plain entry descriptions into ZIP archives through the engine, and reads archives
 * back into the same kind of plain data. Writing runs in memory from opening the archive through
 * adding the entries to closing it, and only then are the bytes copied out. The helpers at the end
 * supply repeatable contents and a CRC computed by libdeflate, so tests have values to compare
 * that do not come from the engine.
 */
#include "tests/engine_write/WrittenArchive.h"

#include "engine/facade/ZipMemFile.h"
#include "engine/facade/ZipPlatform.h"
#include "platform/os/Env.h"
#include "tests/fixtures/TempDir.h"

#include <libdeflate.h>

#include <algorithm>

namespace enginewrite {

void addEntries(CZipArchive& archive, const std::vector<EntrySpec>& entries)
{
    archive.SetSystemCompatibility(CZipArchive::zipUnix);
    for (const EntrySpec& spec : entries) {
        const std::wstring name = packageName(spec.name);
        // packageName() has already turned slashes round, hence the backslash. An empty name falls
        // through to the file branch.
        if (!name.empty() && name.back() == L'\\') {
            CZipFileHeader folder;
            folder.SetSystemAttr(ZipPlatform::GetDefaultDirAttributes());
            folder.SetFileName(name.c_str(), false);
            folder.SetModificationTime(kFixedModTime);
            archive.OpenNewFile(folder, 0, nullptr);
            archive.CloseNewFile(false);
            continue;
        }
        CZipMemFile content(Velk::OS::defaultEnv());
        content.Write(spec.data.data(), spec.data.size());
        CZipAddNewFileInfo info(content, name.c_str());
        info.m_compressionLevel = spec.level;
        // The default of all one bits matches no entry, so the file is added instead of replacing
        // one.
        info.m_replaceIndex = spec.replaceIndex;
        info.m_modificationTime = kFixedModTime;
        archive.AddNewFile(info);
    }
}

std::string writeArchive(const std::vector<EntrySpec>& entries)
{
    CZipMemFile out(Velk::OS::defaultEnv());
    CZipArchive archive(Velk::OS::defaultEnv());
    archive.Open(out, CZipArchive::zipCreate);
    addEntries(archive, entries);
    // Has to come before the copy, since closing completes the archive. The data pointer belongs
    // to `out`, so the bytes are copied into the result.
    archive.Close();
    return std::string(reinterpret_cast<const char*>(out.GetDirectData()), out.GetLength());
}

std::vector<ReadEntry> readEntries(CZipArchive& archive)
{
    std::vector<ReadEntry> entries;
    for (std::uint64_t i = 0; i < archive.GetCount(); ++i) {
        const CZipFileHeader* header = archive.GetFileInfo(i);
        ReadEntry entry;
        entry.name = header->GetFileName(true).str();
        entry.directory = header->IsDirectory();
        CZipMemFile content(Velk::OS::defaultEnv());
        content.SetLength(header->GetUncompressedSize());
        archive.ExtractFile(i, content, true, 0x10000);
        // Empty content leaves data empty without touching the direct pointer.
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

std::string incompressibleBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // A xorshift state must not be zero, or it would stay zero. The fixed start gives the same
    // bytes on each run.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state >> 56);
    }
    return bytes;
}

std::string compressibleBytes(std::size_t size)
{
    // Local to the function, so it is ready even when another file calls this during static
    // initialisation.
    static const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
    std::string bytes;
    bytes.reserve(size);
    // The last copy is cut to fit: 10000 bytes are 181 lines of 55 and 45 bytes more.
    while (bytes.size() < size)
        bytes.append(line, 0, std::min(line.size(), size - bytes.size()));
    return bytes;
}

std::uint32_t crc32Of(const std::string& bytes)
{
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

} // namespace enginewrite
