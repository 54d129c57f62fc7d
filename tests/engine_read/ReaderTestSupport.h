// Opening archive bytes with the reader, from memory or from a disk file,
// and extracting entries into strings.
#pragma once

#include "engine/core/ZipArchiveReader.h"
#include "engine/facade/ZipFile.h"
#include "engine/facade/ZipMemFile.h"
#include "tests/fixtures/TempDir.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace velk_test {

// Where the reader takes the archive from: an in-memory file (compressed
// bytes read in place) or a disk file (read into the reader's buffer).
enum class ArchiveSource
{
    eMemory,
    eDisk
};

const char* sourceName(ArchiveSource source);
void PrintTo(ArchiveSource source, std::ostream* out);

// An archive's bytes as a file of `source`: in memory, viewing `bytes` (which
// must outlive it), or on disk, a copy of them in a scratch directory.
class SourceFile
{
public:
    SourceFile(std::string& bytes, ArchiveSource source);

    CZipAbstractFile& file() { return *m_file; }

private:
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<CZipAbstractFile> m_file;
};

// An archive's bytes opened with ZipArchiveReader. Construction raises
// whatever the reader raises.
class OpenedArchive
{
public:
    OpenedArchive(std::string bytes, ArchiveSource source);

    ZipEngine::ZipArchiveReader& reader() { return *m_reader; }
    std::uint64_t count() const { return m_reader->count(); }
    ZipEngine::EntryRecord header(std::uint64_t index) const;
    // The entry's data; raises as extractFile does.
    std::string extract(std::uint64_t index);
    void extractInto(std::uint64_t index, CZipMemFile& target);

private:
    std::string m_bytes;
    SourceFile m_file;
    std::unique_ptr<ZipEngine::ZipArchiveReader> m_reader;
};

// Twenty bytes that read as a ZIP64 end-of-central-directory locator on
// disk 0 of one, naming a ZIP64 end record at offset 0 where none is: put
// at the end of the last central record (in its comment), they stand where
// a reader looks for the locator.
std::string zip64LocatorLookalike();

// The content of an in-memory file as a string.
std::string contentOf(const CZipMemFile& file);

} // namespace velk_test
