/*
 * Holds one archive at a time in one of three states told by two pointers: m_reader set means
 * reading, m_writer set means creating, and neither means closed. Open builds the reader or writer
 * over the caller's file or over one the archive owns, and the later calls check the state and
 * pass the work on. A data-less entry is held back between OpenNewFile and CloseNewFile, and the
 * other writing calls raise until it is closed. Close completes a new archive step by step, and
 * both it and the destructor drop what is left through abandon().
 */
#include "engine/facade/ZipArchive.h"

#include "engine/core/ZipArchiveReader.h"
#include "engine/core/ZipArchiveWriter.h"
#include "engine/core/ZipRaise.h"
#include "engine/core/ZipSystemFailure.h"
#include "engine/facade/ZipFile.h"
#include "engine/facade/ZipMemFile.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"

#include <string>

CZipArchive::CZipArchive(Velk::OS::Env& env) : m_env(env) {}

CZipArchive::~CZipArchive()
{
    abandon();
}

bool CZipArchive::IsClosed() const
{
    return !m_reader && !m_writer;
}

bool CZipArchive::Open(const wchar_t* path, int mode, std::uint64_t)
{
    if (!IsClosed())
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: already open");
    if (path == nullptr || *path == L'\0')
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: no path");
    switch (mode) {
    case zipOpen:
        readFromPath(path, CZipFile::modeReadWrite);
        break;
    case zipOpenReadOnly:
        readFromPath(path, CZipFile::modeRead);
        break;
    case zipCreate:
        createOnPath(path);
        break;
    default:
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: unknown open mode");
    }
    return true;
}

bool CZipArchive::Open(CZipAbstractFile& file, int mode, bool)
{
    if (!IsClosed())
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: already open");
    switch (mode) {
    // The two modes differ only on a path, where they choose how the file is opened.
    case zipOpen:
    case zipOpenReadOnly:
        m_reader = std::make_unique<ZipEngine::ZipArchiveReader>(file);
        break;
    case zipCreate:
        // A new archive starts from an empty file.
        if (file.GetLength() != 0) {
            file.SetLength(0);
            file.Seek(0, CZipAbstractFile::begin);
        }
        m_writer = std::make_unique<ZipEngine::ZipArchiveWriter>(m_env, file);
        break;
    default:
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: unknown open mode");
    }
    // Set once the reader or writer exists: an Open that raised before this leaves the archive
    // closed, and it can be opened again.
    m_file = &file;
    return true;
}

void CZipArchive::readFromPath(const wchar_t* path, unsigned int fileFlags)
{
    // Both objects are built in locals, so a file that cannot be opened or read as an archive
    // leaves the members untouched. Moving the pointer later does not move the file object, so the
    // reader's file stays where it was.
    auto file = std::make_unique<CZipFile>(m_env, path, fileFlags);
    auto reader = std::make_unique<ZipEngine::ZipArchiveReader>(*file);
    m_ownedFile = std::move(file);
    m_file = m_ownedFile.get();
    m_reader = std::move(reader);
    m_targetPath = path;
}

void CZipArchive::createOnPath(const wchar_t* path)
{
    const std::string target = m_env.replacedFileOf(Velk::OS::toUtf8(path));
    std::wstring wideTarget;
    // A target name without a wide form falls back to the path as given; this is the path that
    // Close() returns.
    if (!Velk::OS::fromUtf8(target, wideTarget))
        wideTarget = path;

    // Destroyed in reverse order when anything below raises: the file
    // object, then the replacement, which removes the new file.
    std::unique_ptr<Velk::OS::Replacement> replacement;
    std::unique_ptr<CZipFile> file;
    Velk::OS::FileStatus status;
    // fileStatus gives a false value on success. When it fails, as for a target that does not
    // exist yet, the replacement branch is taken.
    if (!m_env.fileStatus(target, status) && status.kind != Velk::OS::FileKind::regular) {
        // A device or a pipe cannot be replaced by renaming: write into it.
        file = std::make_unique<CZipFile>(m_env, wideTarget.c_str(), CZipFile::modeCreate | CZipFile::modeWrite);
    } else {
        replacement = ZipEngine::beginReplacement(m_env, target);
        file = std::make_unique<CZipFile>(m_env, replacement->file(), target);
    }
    // The last step that can raise. The members after it are set by moves, so the archive is never
    // left half open.
    m_writer = std::make_unique<ZipEngine::ZipArchiveWriter>(m_env, *file);
    m_replacement = std::move(replacement);
    m_ownedFile = std::move(file);
    m_file = m_ownedFile.get();
    m_targetPath = std::move(wideTarget);
}

bool CZipArchive::SetSystemCompatibility(int system)
{
    return system == zipUnix; // entries are written as UNIX entries only
}

std::uint64_t CZipArchive::GetCount() const
{
    if (m_reader)
        return m_reader->count();
    return m_writer ? m_writer->count() : 0;
}

CZipFileHeader* CZipArchive::GetFileInfo(std::uint64_t index)
{
    // A closed archive counts 0 entries and so gives null here, which means that a reader or a
    // writer is set further down.
    if (index == ZIP_FILE_INDEX_UNSPECIFIED || index >= GetCount())
        return nullptr;
    // Asking again for the same index gives the same header object, not a fresh one.
    if (const auto given = m_fileInfo.find(index); given != m_fileInfo.end())
        return &given->second;
    // An element of the map stays where it is while others are added.
    if (m_reader)
        return &m_fileInfo.try_emplace(index, m_reader->record(index)).first->second;
    return &m_fileInfo.try_emplace(index, *m_writer->entry(index)).first->second;
}

bool CZipArchive::ReadFileInfo(std::uint64_t index, CZipFileHeader& header) const
{
    if (index == ZIP_FILE_INDEX_UNSPECIFIED || index >= GetCount())
        return false;
    if (m_reader)
        header.record() = m_reader->centralRecord(index);
    else
        header.record() = *m_writer->entry(index);
    return true;
}

void CZipArchive::requireReader() const
{
    if (!m_reader)
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: no archive open for reading");
}

bool CZipArchive::ExtractFile(std::uint64_t index, CZipMemFile& target, bool rewind, std::uint32_t)
{
    requireReader();
    if (index >= m_reader->count())
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: no entry with that index");
    m_reader->extractFile(index, target, rewind);
    return true;
}

bool CZipArchive::ExtractFilesKeeping(const CZipExtractionList& entries, const ZipEngine::ZipProgressSink& progress)
{
    requireReader();
    // The whole list is checked before extraction starts, so a bad last entry leaves the targets
    // before it untouched.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CZipExtraction entry = entries[i];
        if (entry.index >= m_reader->count() || entry.target == nullptr)
            ZipEngine::raise(CZipException::eInvalidArgument, "archive: no entry with that index, or no target");
    }
    m_reader->extractFiles(entries, progress);
    return true;
}

std::shared_ptr<const CZipKeptEntry> CZipArchive::KeepEntry(std::uint64_t index)
{
    requireReader();
    return m_reader->keepEntry(index);
}

const std::string& CZipArchive::GetGlobalComment() const
{
    requireReader();
    return m_reader->comment();
}

void CZipArchive::SetGlobalComment(std::string comment)
{
    requireWriter();
    m_writer->setComment(std::move(comment));
}

void CZipArchive::requireWriter() const
{
    if (!m_writer)
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: no new archive open");
    // Keeps at most one data-less entry open. CloseNewFile cannot use this check, since it needs
    // the open entry, and makes its own.
    if (m_pendingEntry)
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: a new entry is still open");
}

bool CZipArchive::OpenNewFile(CZipFileHeader& header, int, const wchar_t* filePath)
{
    requireWriter();
    if (filePath != nullptr)
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: entries from disk files are not supported");
    // The archive keeps its own record, so the caller's header may change or go away before
    // CloseNewFile.
    m_pendingEntry = std::make_unique<ZipEngine::EntryRecord>(header.record());
    return true;
}

bool CZipArchive::CloseNewFile(bool afterException)
{
    // Taken out of the member first, so the entry is gone even when adding it raises, and the
    // archive accepts another one.
    std::unique_ptr<ZipEngine::EntryRecord> entry = std::move(m_pendingEntry);
    if (afterException)
        return entry != nullptr;
    if (!entry)
        ZipEngine::raise(CZipException::eInvalidArgument, "archive: no new entry open");
    // m_writer is set here: an entry is opened only while there is a writer, and abandon() drops
    // both.
    m_writer->addEmptyEntry(*entry);
    return true;
}

bool CZipArchive::AddNewFile(CZipAddNewFileInfo& info)
{
    requireWriter();
    m_writer->addFile(info);
    return true;
}

void CZipArchive::SetProgress(ZipEngine::ZipProgressSink progress)
{
    requireWriter();
    m_writer->setProgress(std::move(progress));
}

void CZipArchive::ReserveOutput(std::uint64_t bytes)
{
    requireWriter();
    // Null when the output is not a memory file, and the call then does nothing.
    if (auto* memory = dynamic_cast<CZipMemFile*>(m_file))
        memory->reserve(bytes, true);
}

CZipString CZipArchive::Close(int afterException, bool)
{
    // A second Close gives an empty path and does not raise.
    if (IsClosed())
        return CZipString();
    if (afterException != 0) {
        abandon();
        return CZipString();
    }
    CZipString path(m_targetPath); // before the commit: nothing allocates after it
    // When one of these steps raises, the archive stays open. Close with a nonzero afterException
    // or the destructor then drops it, and a replacement not yet committed leaves the target as it
    // was.
    if (m_writer) {
        if (m_pendingEntry)
            CloseNewFile(false);
        m_writer->finish();
        m_file->Flush();
        // A device or pipe written in place is closed explicitly, because the quiet close in
        // abandon() would hide a failure. A caller's file is flushed but stays open.
        if (m_replacement)
            ZipEngine::commitReplacement(*m_replacement);
        else if (m_ownedFile)
            m_ownedFile->Close();
    }
    abandon(); // everything is written: only the objects are left to drop
    return path;
}

void CZipArchive::abandon() noexcept
{
    // Users go before what they use: the headers view the writer's records, the reader and writer
    // work on the file, and the file object writes to the replacement's file.
    m_pendingEntry.reset();
    m_fileInfo.clear();
    m_writer.reset();
    m_reader.reset();
    m_ownedFile.reset(); // closes quietly
    m_file = nullptr;
    m_replacement.reset(); // removes the new file unless it replaced the target
    m_targetPath.clear();
}

// True means that the archive could be opened; no entry's data is extracted to check it. Whatever
// is raised on the way, for a missing file or a null path too, gives false.
bool CZipArchive::IsZipArchive(Velk::OS::Env& env, const wchar_t* path)
{
    try {
        CZipArchive archive(env);
        archive.Open(path, zipOpenReadOnly);
        archive.Close();
        return true;
    } catch (...) {
        return false;
    }
}
