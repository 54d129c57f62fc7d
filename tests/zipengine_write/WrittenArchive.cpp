/*
 * Produces a whole archive in memory with ZipArchiveWriter, along with the input bytes and
 * checksums that tests need for it. Entries are written in the order given, folders as empty
 * entries and files from memory, all with the one modification time. The byte generators are
 * deterministic, so the same size gives the same content on each run.
 */
#include "WrittenArchive.h"

#include "TempDir.h"
#include "ZipArchiveWriter.h"
#include "ZipFileHeader.h"
#include "ZipMemFile.h"

#include <libdeflate.h>

namespace enginewrite {

std::string writeArchive(const std::vector<EntrySpec>& entries, std::int64_t modTime)
{
    CZipMemFile out;
    {
        // The inner scope ends the writer's life before the buffer it writes to is read.
        ZipArchiveWriter writer(out);
        for (const EntrySpec& spec : entries) {
            const std::wstring name = velk_test::widen(spec.name);
            if (!spec.name.empty() && spec.name.back() == '/') {
                CZipFileHeader folder;
                folder.SetFileName(name.c_str());
                folder.SetModificationTime(modTime);
                writer.AddEmptyEntry(folder);
                continue;
            }
            CZipMemFile content;
            content.Write(spec.data.data(), spec.data.size());
            CZipAddNewFileInfo info(content, name.c_str());
            info.m_iComprLevel = spec.level;
            info.m_uReplaceIndex = spec.replaceIndex;
            info.m_tModTime = modTime;
            writer.AddFile(info);
        }
        writer.Finish();
    }
    // The length is passed because archive bytes contain zeros.
    return std::string(reinterpret_cast<const char*>(out.GetDirectData()), out.GetLength());
}

std::string incompressibleBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    // The starting state must not be zero, since shifts and exclusive-ors would keep it at zero
    // and yield constant bytes.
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
    static const std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
    std::string bytes;
    bytes.reserve(size);
    // The last piece is cut to fit: the line has 55 characters, so a size of 100 takes 55 and then
    // 45.
    while (bytes.size() < size)
        bytes.append(line, 0, std::min(line.size(), size - bytes.size()));
    return bytes;
}

std::uint32_t crc32Of(const std::string& bytes)
{
    return static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

} // namespace enginewrite
