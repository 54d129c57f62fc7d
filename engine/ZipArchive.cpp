/*
 * Opens ZIP archives for reading or creates new ones, leaving the format itself to a
 * ZipArchiveReader or a ZipArchiveWriter. At most one of the two exists at a time, and the archive
 * counts as closed when neither does. Entries can be added only after zipCreate and extracted only
 * after the other modes. A new archive at a regular path grows in a temporary file beside its
 * target, and Close renames it into place, so the old content stays until the new one is complete.
 * Close and the destructor both end in Abandon, which drops the objects and deletes a leftover
 * temporary file.
 */
#include "ZipArchive.h"

#include "VelkOS.h"
#include "ZipArchiveReader.h"
#include "ZipArchiveWriter.h"
#include "ZipFile.h"
#include "ZipMemFile.h"

#include <ZipEngine/ZipException.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void raiseInvalid(const char* message)
{
    throw CZipException(CZipException::eInvalidArgument, std::string("archive: ") + message);
}

// The errno value comes in as an argument, so building the message cannot change it first.
[[noreturn]] void raiseFileError(const std::string& path, int error)
{
    throw CZipException(CZipException::eFileError, path + ": " + std::generic_category().message(error));
}

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which would race with other threads).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal text: "Umask:" followed by a tab and 0022 gives 022, as strtoul skips
        // the tab.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    // Reached when the file cannot be read or has no such line.
    return 022;
}

// The path saving writes to: through symbolic links to the file they name,
// so that saving over a link updates the linked file and keeps the link.
std::string resolvedTarget(const std::string& path)
{
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and never report one. A path that does
    // not exist yet is returned as given.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    char resolved[PATH_MAX];
    // realpath fails when the link's file does not exist; the link's own path is used then.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A name for the temporary file beside `target`: hidden, derived from the
// target's name, with a random part.
std::string temporaryNameFor(const std::string& target)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    // For "/data/a.zip" this gives a name like "/data/.a.zip.k3x9q0ab.tmp". It must stay in the
    // target's directory, because rename cannot cross file systems.
    return directory + "." + base + "." + suffix + ".tmp";
}

// The directory holding `path`.
std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // "a.zip" gives ".", "/a.zip" gives "/" and "/data/a.zip" gives "/data".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a completed rename durable: syncs `directory`.
void syncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        raiseFileError(directory, errno);
    const int result = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync directories; that is no failure.
    if (result != 0 && error != EINVAL && error != EROFS)
        raiseFileError(directory, error);
}

} // namespace

CZipArchive::CZipArchive() = default;

CZipArchive::~CZipArchive()
{
    Abandon();
}

bool CZipArchive::IsClosed() const
{
    return !m_reader && !m_writer;
}

bool CZipArchive::Open(const wchar_t* path, int mode, std::uint64_t /*volumeSize*/)
{
    if (!IsClosed())
        raiseInvalid("already open");
    if (path == nullptr || *path == L'\0')
        raiseInvalid("no path");
    switch (mode) {
    case zipOpen:
        OpenForReading(path, CZipFile::modeReadWrite);
        break;
    case zipOpenReadOnly:
        OpenForReading(path, CZipFile::modeRead);
        break;
    case zipCreate:
        CreateOnPath(path);
        break;
    default:
        raiseInvalid("unknown open mode");
    }
    return true;
}

// The caller keeps ownership of the file and must keep it alive until the archive is closed.
// m_ownedFile, m_targetPath and m_tempPath stay empty, so Close flushes the file without closing
// it and returns an empty path.
bool CZipArchive::Open(CZipAbstractFile& file, int mode, bool /*autoClose*/)
{
    if (!IsClosed())
        raiseInvalid("already open");
    switch (mode) {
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
        m_writer = std::make_unique<ZipEngine::ZipArchiveWriter>(file);
        break;
    default:
        raiseInvalid("unknown open mode");
    }
    m_file = &file;
    return true;
}

void CZipArchive::OpenForReading(const wchar_t* path, unsigned int fileFlags)
{
    auto file = std::make_unique<CZipFile>(path, fileFlags);
    // A damaged archive throws here, while everything is still in locals, so the object stays
    // closed and can be opened again.
    auto reader = std::make_unique<ZipEngine::ZipArchiveReader>(*file);
    m_ownedFile = std::move(file);
    m_file = m_ownedFile.get();
    m_reader = std::move(reader);
    m_targetPath = path;
}

void CZipArchive::CreateOnPath(const wchar_t* path)
{
    const std::string target = resolvedTarget(Velk::OS::toUtf8(path));
    std::wstring wideTarget;
    if (!Velk::OS::fromUtf8(target, wideTarget))
        wideTarget = path;

    auto file = std::make_unique<CZipFile>();
    std::string tempPath;
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        // A device or a pipe cannot be replaced by renaming: write into it.
        file->Open(wideTarget.c_str(), CZipFile::modeCreate | CZipFile::modeWrite, true);
    } else {
        // Unique beside the target; a name taken by someone else is retried.
        for (int attempt = 0;; ++attempt) {
            const std::string candidate = temporaryNameFor(target);
            std::wstring wideCandidate;
            Velk::OS::fromUtf8(candidate, wideCandidate);
            tempPath = candidate; // before the file exists: nothing allocates after
            if (file->Open(wideCandidate.c_str(), CZipFile::modeCreateExclusive | CZipFile::modeWrite, false))
                break;
            tempPath.clear();
            const int error = errno;
            // Only a name collision is worth another try, up to 100 names in all; an error such as
            // a missing directory would repeat with every name.
            if (error != EEXIST || attempt == 99)
                raiseFileError(candidate, error);
        }
    }
    try {
        m_writer = std::make_unique<ZipEngine::ZipArchiveWriter>(*file);
    } catch (...) {
        // m_tempPath is not set yet, so Abandon would not know of the temporary file: it has to be
        // closed and removed here.
        file.reset();
        if (!tempPath.empty())
            ::unlink(tempPath.c_str());
        throw;
    }
    // Moving the pointer does not move the CZipFile, so the writer's file stays where it was. Once
    // m_tempPath is set below, Abandon takes over removing the temporary file.
    m_ownedFile = std::move(file);
    m_file = m_ownedFile.get();
    m_targetPath = std::move(wideTarget);
    m_tempPath = std::move(tempPath);
}

bool CZipArchive::SetSystemCompatibility(int system)
{
    if (system != zipUnix)
        return false; // entries are written as UNIX entries only
    m_systemCompatibility = system;
    return true;
}

std::uint64_t CZipArchive::GetCount() const
{
    if (m_reader)
        return m_reader->count();
    // An entry begun by OpenNewFile is not counted yet: it reaches the writer only in
    // CloseNewFile.
    return m_writer ? m_writer->count() : 0;
}

CZipFileHeader* CZipArchive::GetFileInfo(std::uint64_t index)
{
    if (index == ZIP_FILE_INDEX_UNSPECIFIED)
        return nullptr;
    if (m_reader)
        return m_reader->fileInfo(index);
    return m_writer ? m_writer->fileInfo(index) : nullptr;
}

bool CZipArchive::ExtractFile(std::uint64_t index, CZipMemFile& target, bool rewind, std::uint32_t /*bufferSize*/)
{
    if (!m_reader)
        raiseInvalid("no archive open for reading");
    if (index >= m_reader->count())
        raiseInvalid("no entry with that index");
    m_reader->extractFile(index, target, rewind);
    return true;
}

bool CZipArchive::ExtractFiles(const std::vector<std::pair<std::uint64_t, CZipMemFile*>>& entries)
{
    if (!m_reader)
        raiseInvalid("no archive open for reading");
    // The whole list is checked before any target changes. The reader's batching looks up headers
    // by these indexes and dereferences the targets without checks of its own. Targets must be
    // distinct, since several threads may fill them at once.
    for (const auto& [index, target] : entries) {
        if (index >= m_reader->count() || target == nullptr)
            raiseInvalid("no entry with that index, or no target");
    }
    m_reader->extractFiles(entries);
    return true;
}

void CZipArchive::RequireWriter() const
{
    if (!m_writer)
        raiseInvalid("no new archive open");
    if (m_pendingEntry)
        raiseInvalid("a new entry is still open");
}

bool CZipArchive::OpenNewFile(CZipFileHeader& header, int /*level*/, const wchar_t* filePath)
{
    RequireWriter();
    if (filePath != nullptr)
        raiseInvalid("entries from disk files are not supported");
    // Only a copy of the header is kept; nothing goes to the writer before CloseNewFile.
    m_pendingEntry = std::make_unique<CZipFileHeader>(header);
    return true;
}

bool CZipArchive::CloseNewFile(bool afterException)
{
    // Taken out of the member first, so no entry stays pending even if the writer throws. After an
    // exception it is simply dropped, and the result tells whether there was one.
    std::unique_ptr<CZipFileHeader> entry = std::move(m_pendingEntry);
    if (afterException)
        return entry != nullptr;
    if (!entry)
        raiseInvalid("no new entry open");
    m_writer->addEmptyEntry(*entry);
    return true;
}

bool CZipArchive::AddNewFile(CZipAddNewFileInfo& info)
{
    RequireWriter();
    m_writer->addFile(info);
    return true;
}

void CZipArchive::CommitToTarget()
{
    CZipFile& file = *m_ownedFile;
    const std::string& temp = m_tempPath;
    const std::string target = Velk::OS::toUtf8(m_targetPath);
    // Everything the commit needs is allocated before the rename, so that
    // running out of memory cannot fail a save whose archive is in place.
    const std::string directory = directoryOf(target);
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    file.Sync();
    struct stat status {};
    // An existing target passes on its permission bits. A new one gets the usual default: 0666
    // with mask 022 gives 0644. This comes before Close because fchmod needs the open handle.
    const mode_t permissions =
        ::stat(target.c_str(), &status) == 0 ? (status.st_mode & 07777) : (0666 & ~currentUmask());
    if (::fchmod(file.GetHandle(), permissions) != 0)
        raiseFileError(temp, errno);
    file.Close();
    if (::rename(temp.c_str(), target.c_str()) != 0)
        raiseFileError(target, errno);
    // The temporary name no longer exists, so Abandon must not unlink it. If the directory sync
    // below throws, the new archive is already in place.
    m_tempPath.clear();
    syncDirectory(directory);
}

// If writing or committing throws, the archive is not abandoned here: a further Close with a
// nonzero afterException, or the destructor, cleans up.
CZipString CZipArchive::Close(int afterException, bool /*updateTimeStamp*/)
{
    if (IsClosed())
        return CZipString();
    if (afterException != 0) {
        Abandon();
        return CZipString();
    }
    CZipString path(m_targetPath); // before the commit: nothing allocates after it
    if (m_writer) {
        if (m_pendingEntry)
            CloseNewFile(false);
        m_writer->finish();
        m_file->Flush();
        // A temporary file is renamed into place, a device or pipe is just closed, and a caller's
        // file is left open.
        if (!m_tempPath.empty())
            CommitToTarget();
        else if (m_ownedFile)
            m_ownedFile->Close();
    }
    Abandon(); // everything is written: only the objects are left to drop
    return path;
}

void CZipArchive::Abandon() noexcept
{
    m_pendingEntry.reset();
    // The writer and reader work on the file, so they go before m_ownedFile.
    m_writer.reset();
    m_reader.reset();
    m_ownedFile.reset(); // closes quietly
    m_file = nullptr;
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    m_targetPath.clear();
}

bool CZipArchive::IsZipArchive(const wchar_t* path)
{
    try {
        CZipArchive archive;
        // Opening checks the central directory and the layout of the local headers but inflates
        // nothing, so an entry with a wrong CRC still passes. Any exception gives false, also for
        // a file that cannot be opened.
        archive.Open(path, zipOpenReadOnly);
        archive.Close();
        return true;
    } catch (...) {
        return false;
    }
}
