/*
 * Turns archive bytes into an open reader and reads entries back as strings. OpenedArchive stores
 * its own copy of the bytes, wraps them in a SourceFile and builds the reader on that file, so the
 * members must stay declared in that order: the reader is destroyed before the file, and the file
 * before the bytes it may view. Extraction goes through a memory file, which contentOf copies into
 * a string.
 */
#include "tests/engine_read/ReaderTestSupport.h"

#include "platform/os/Env.h"
#include <stdexcept>

namespace velk_test {

const char* sourceName(ArchiveSource source)
{
    return source == ArchiveSource::eMemory ? "memory" : "disk";
}

void PrintTo(ArchiveSource source, std::ostream* out)
{
    *out << sourceName(source);
}

SourceFile::SourceFile(std::string& bytes, ArchiveSource source)
{
    if (source == ArchiveSource::eMemory) {
        m_file = std::make_unique<CZipMemFile>(
            Velk::OS::defaultEnv(), reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    } else {
        m_dir = std::make_unique<TempDir>();
        writeFileBytes(m_dir->file("archive.zip"), bytes);
        m_file = std::make_unique<CZipFile>(
            Velk::OS::defaultEnv(), m_dir->wideFile("archive.zip").c_str(), CZipFile::modeRead);
    }
}

OpenedArchive::OpenedArchive(std::string bytes, ArchiveSource source)
    : m_bytes(std::move(bytes)), m_file(m_bytes, source)
{
    m_reader = std::make_unique<ZipEngine::ZipArchiveReader>(m_file.file());
}

ZipEngine::EntryRecord OpenedArchive::header(std::uint64_t index) const
{
    // Checked here so that a bad index gives std::out_of_range, whatever the reader itself would
    // do with it.
    if (index >= m_reader->count())
        throw std::out_of_range("no entry " + std::to_string(index));
    return m_reader->record(index);
}

std::string OpenedArchive::extract(std::uint64_t index)
{
    CZipMemFile target(Velk::OS::defaultEnv());
    extractInto(index, target);
    return contentOf(target);
}

void OpenedArchive::extractInto(std::uint64_t index, CZipMemFile& target)
{
    m_reader->extractFile(index, target, true);
}

std::string zip64LocatorLookalike()
{
    std::string bytes("PK\x06\x07", 4);
    bytes += std::string(12, '\0');               // locator's disk, ZIP64 end record offset 0
    // The explicit length keeps the three zero bytes, at the first of which a plain literal would
    // end. 4 + 12 + 4 makes the twenty bytes.
    bytes += std::string("\x01\x00\x00\x00", 4); // one disk in all
    return bytes;
}

std::string contentOf(const CZipMemFile& file)
{
    if (file.GetLength() == 0)
        return {};
    return std::string(reinterpret_cast<const char*>(file.GetBuffer()), file.GetLength());
}

} // namespace velk_test
