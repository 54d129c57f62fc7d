// A ZIP archive opened for reading or created for writing, on a path or on a
// CZipAbstractFile. Every failure raises CZipException.
//
// The operations that give bool (Open, SetSystemCompatibility, ExtractFile,
// ExtractFilesKeeping, OpenNewFile, CloseNewFile, AddNewFile) give true or
// raise; the bool is part of the interface. Only SetSystemCompatibility, for a
// system other than UNIX, and CloseNewFile after an exception, with no entry
// open, give false.
//
// Parameters that the interface takes but that have no effect here: the
// volume size of Open (archives are never split), autoClose of Open (the
// file stays the caller's), the buffer size of ExtractFile, the level of
// OpenNewFile (its entries hold no data) and updateTimeStamp of Close.
#pragma once

#include "engine/core/ZipExtraction.h"
#include "engine/core/ZipKeptEntry.h"
#include "engine/core/ZipProgressSink.h"
#include "engine/facade/ZipAbstractFile.h"
#include "engine/facade/ZipAddNewFileInfo.h"
#include "engine/facade/ZipFileHeader.h"
#include "engine/facade/ZipString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CZipFile;
class CZipMemFile;
namespace ZipEngine {
class ZipArchiveReader;
class ZipArchiveWriter;
} // namespace ZipEngine

namespace Velk::OS {
class Env;
class Replacement;
} // namespace Velk::OS

class CZipArchive
{
public:
    enum EOpenMode
    {
        zipOpen = 1,         // an existing archive; the file must open for reading and writing
        zipOpenReadOnly = 3, // an existing archive, read only
        zipCreate = 4        // a new archive
    };

    // ZIP's host-system code for UNIX.
    static constexpr int zipUnix = 3;

    // Every file it opens, every time it writes and every local-time
    // conversion goes through `env`, which must outlive the archive.
    explicit CZipArchive(Velk::OS::Env& env);
    // Destroying an archive that was not closed abandons it: a new archive on
    // a path leaves the target untouched and no temporary file behind.
    ~CZipArchive();

    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // On a path. Creating writes a temporary file beside the target, which
    // Close() syncs and renames over it.
    bool Open(const wchar_t* path, int mode = zipOpen, std::uint64_t volumeSize = 0);
    // On a file object, which must outlive the archive.
    bool Open(CZipAbstractFile& file, int mode = zipOpen, bool autoClose = false);

    // Accepts UNIX only: entries are written as UNIX entries.
    bool SetSystemCompatibility(int system);

    std::uint64_t GetCount() const;
    // Null for an index out of range and for ZIP_FILE_INDEX_UNSPECIFIED.
    // A header given stays until the archive is closed; of an archive read,
    // each is decoded from the central directory when first asked for.
    CZipFileHeader* GetFileInfo(std::uint64_t index);
    // Fills `header` with the entry's fields, kept by the archive no
    // further: for a caller that goes through every entry once. Of an
    // archive read, the central directory's fields alone (no local extra
    // field). False for an index out of range.
    bool ReadFileInfo(std::uint64_t index, CZipFileHeader& header) const;

    // Extracts the entry's data into `target` at its final size, checking the
    // size and CRC-32; with `rewind` the position goes back to 0.
    bool ExtractFile(std::uint64_t index, CZipMemFile& target, bool rewind = true,
                     std::uint32_t bufferSize = 0x10000);
    // Extracts each entry into its target as ExtractFile does with `rewind`,
    // side by side on the codec threads (VELKARCHIVE_THREADS; 1 extracts
    // them one after another on the caller's). A failure raises what the
    // first failing entry, in the list's order, raises serially.
    // Targets that hold nothing yet get their content in a share of one
    // block for their batch (ZipMemBlock.h; an entry over 1 MiB in a buffer
    // of its own). `progress`, when set, is told after each entry or batch.
    // Fills each extraction's `kept`, when not null, with what the entry
    // was: its header and, for a deflated entry, its compressed bytes, kept
    // in one block for the whole call, each entry's share of it found as
    // the entry is extracted.
    bool ExtractFilesKeeping(const CZipExtractionList& entries, const ZipEngine::ZipProgressSink& progress = {});
    // What an entry without data (a directory) was.
    std::shared_ptr<const CZipKeptEntry> KeepEntry(std::uint64_t index);

    // Reading: the archive comment's bytes. Writing: sets the comment that
    // Close writes (at most 65,535 bytes).
    const std::string& GetGlobalComment() const;
    void SetGlobalComment(std::string comment);

    // A data-less entry (a directory) from `header`.
    bool OpenNewFile(CZipFileHeader& header, int level = -1, const wchar_t* filePath = nullptr);
    bool CloseNewFile(bool afterException = false);

    // A file entry with the whole content of the request's file.
    bool AddNewFile(CZipAddNewFileInfo& info);
    // Creating: `progress` is told after each file entry is written.
    void SetProgress(ZipEngine::ZipProgressSink progress);
    // Creating into a memory file: makes its buffer hold `bytes` at once,
    // an archive's expected size, so that it does not grow step by step,
    // copied each time. Nothing for an archive on a path.
    void ReserveOutput(std::uint64_t bytes);

    // Ends reading or writing. A new archive gets its central directory and,
    // on a path, replaces the target. With `afterException` nonzero the work
    // is abandoned instead. Gives the path of the archive, or empty.
    CZipString Close(int afterException = 0, bool updateTimeStamp = false);
    bool IsClosed() const;

    // True when `path` holds a readable ZIP archive, read through `env`.
    static bool IsZipArchive(Velk::OS::Env& env, const wchar_t* path);

    // The environment the archive was made with.
    Velk::OS::Env& env() const { return m_env; }

private:
    void readFromPath(const wchar_t* path, unsigned int fileFlags);
    void createOnPath(const wchar_t* path);
    void requireWriter() const;
    void requireReader() const;
    // Drops whatever is open without raising or allocating; a new file
    // written to replace the target is removed.
    void abandon() noexcept;

    Velk::OS::Env& m_env;

    // Creating on a path: the new file written beside the target, which
    // Close() puts in the target's place; null when the target is written
    // in place (a device or a pipe).
    std::unique_ptr<Velk::OS::Replacement> m_replacement;
    std::unique_ptr<CZipFile> m_ownedFile;
    CZipAbstractFile* m_file = nullptr;
    std::unique_ptr<ZipEngine::ZipArchiveReader> m_reader;
    std::unique_ptr<ZipEngine::ZipArchiveWriter> m_writer;
    // Creating on a path: the target. Reading: the archive's path.
    std::wstring m_targetPath;
    // The data-less entry between OpenNewFile and CloseNewFile.
    std::unique_ptr<ZipEngine::EntryRecord> m_pendingEntry;
    // The headers GetFileInfo gave, by index: views of the writer's
    // records, copies of the reader's.
    std::unordered_map<std::uint64_t, CZipFileHeader> m_fileInfo;
};
