// The environment on Windows: the wide-path Win32 file API.
#include "platform/os/Env.h"
#include "platform/win32/WindowsError.h"
#include "platform/win32/WindowsPath.h"

#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <utility>

namespace Velk::OS {

namespace {

// Largest amount passed to one ReadFile or WriteFile call (their counts are
// 32-bit).
constexpr std::uint64_t kMaxTransfer = std::uint64_t{1} << 30;

constexpr auto kLargestOffset = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());

// Files are opened with every kind of sharing, as POSIX files are: others
// may read and write them, and a saved archive may be renamed over a file
// that is still open for reading.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code windowsError(DWORD code)
{
    return {static_cast<int>(code), windowsCategory()};
}

std::error_code posixError(int error)
{
    return {error, std::generic_category()};
}

OVERLAPPED overlappedAt(std::uint64_t offset)
{
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// Reads up to `count` bytes at `offset`, each call at an explicit offset so
// that nothing depends on the handle's own file pointer; stops early only at
// the end of the file.
std::error_code readAllAt(HANDLE handle, std::uint64_t offset, void* buffer, std::uint64_t count,
                          std::uint64_t& moved)
{
    moved = 0;
    if (offset > kLargestOffset || count > kLargestOffset - offset)
        return posixError(EOVERFLOW);
    auto* out = static_cast<unsigned char*>(buffer);
    while (moved < count) {
        const std::uint64_t chunk = count - moved < kMaxTransfer ? count - moved : kMaxTransfer;
        OVERLAPPED overlapped = overlappedAt(offset + moved);
        DWORD step = 0;
        if (!ReadFile(handle, out + moved, static_cast<DWORD>(chunk), &step, &overlapped)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            return windowsError(error);
        }
        if (step == 0)
            break;
        moved += step;
    }
    return {};
}

// Writes all `count` bytes at `offset`, repeating short writes; a write that
// moves nothing counts as a full device.
std::error_code writeAllAt(HANDLE handle, std::uint64_t offset, const void* buffer, std::uint64_t count)
{
    if (offset > kLargestOffset || count > kLargestOffset - offset)
        return posixError(EFBIG);
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::uint64_t moved = 0;
    while (moved < count) {
        const std::uint64_t chunk = count - moved < kMaxTransfer ? count - moved : kMaxTransfer;
        OVERLAPPED overlapped = overlappedAt(offset + moved);
        DWORD step = 0;
        if (!WriteFile(handle, in + moved, static_cast<DWORD>(chunk), &step, &overlapped))
            return lastWindowsError();
        if (step == 0)
            return windowsError(ERROR_DISK_FULL);
        moved += step;
    }
    return {};
}

// A file handle with its own position: every transfer names its offset, so
// that readAt can run on several threads beside each other and never moves
// the position that read and write use.
class WindowsFile final : public File
{
public:
    explicit WindowsFile(HANDLE handle) noexcept : m_handle(handle) {}
    ~WindowsFile() override
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }

    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;

    std::error_code read(void* buffer, std::uint64_t count, std::uint64_t& moved) override
    {
        const std::error_code error = readAllAt(m_handle, m_position, buffer, count, moved);
        m_position += moved;
        return error;
    }

    std::error_code readAt(std::uint64_t offset, void* buffer, std::uint64_t count,
                           std::uint64_t& moved) const override
    {
        return readAllAt(m_handle, offset, buffer, count, moved);
    }

    std::error_code write(const void* buffer, std::uint64_t count) override
    {
        if (const std::error_code error = writeAllAt(m_handle, m_position, buffer, count))
            return error;
        m_position += count;
        return {};
    }

    std::error_code seek(std::int64_t offset, SeekOrigin origin, std::uint64_t& position) override
    {
        std::uint64_t base = 0;
        if (origin == SeekOrigin::current) {
            base = m_position;
        } else if (origin == SeekOrigin::end) {
            if (const std::error_code error = size(base))
                return error;
        }
        if (offset < 0 ? static_cast<std::uint64_t>(-(offset + 1)) + 1 > base
                       : static_cast<std::uint64_t>(offset) > kLargestOffset - base)
            return windowsError(ERROR_NEGATIVE_SEEK);
        m_position = offset < 0 ? base - (static_cast<std::uint64_t>(-(offset + 1)) + 1)
                                : base + static_cast<std::uint64_t>(offset);
        position = m_position;
        return {};
    }

    std::error_code position(std::uint64_t& position) const override
    {
        position = m_position;
        return {};
    }

    std::error_code size(std::uint64_t& size) const override
    {
        LARGE_INTEGER length{};
        if (!GetFileSizeEx(m_handle, &length))
            return lastWindowsError();
        size = static_cast<std::uint64_t>(length.QuadPart);
        return {};
    }

    std::error_code truncate(std::uint64_t length) override
    {
        if (length > kLargestOffset)
            return posixError(EFBIG);
        // SetEndOfFile at the handle's file pointer, which only this call
        // moves.
        LARGE_INTEGER target{};
        target.QuadPart = static_cast<LONGLONG>(length);
        if (!SetFilePointerEx(m_handle, target, nullptr, FILE_BEGIN) || !SetEndOfFile(m_handle))
            return lastWindowsError();
        return {};
    }

    std::error_code sync() override
    {
        return FlushFileBuffers(m_handle) ? std::error_code() : lastWindowsError();
    }

    std::error_code close() override
    {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) ? std::error_code() : lastWindowsError();
    }

    // Closes the file unless close() already has, reporting nothing.
    void closeIfOpen() noexcept
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE));
    }

private:
    HANDLE m_handle;
    std::uint64_t m_position = 0;
};

DWORD desiredAccessOf(FileAccess access)
{
    switch (access) {
    case FileAccess::read:
        return GENERIC_READ;
    case FileAccess::write:
        return GENERIC_WRITE;
    case FileAccess::readWrite:
        break;
    }
    return GENERIC_READ | GENERIC_WRITE;
}

DWORD dispositionOf(FileCreation creation)
{
    switch (creation) {
    case FileCreation::existing:
        return OPEN_EXISTING;
    case FileCreation::createOrTruncate:
        return CREATE_ALWAYS;
    case FileCreation::createExclusive:
        break;
    }
    return CREATE_NEW;
}

std::error_code openHandle(const std::wstring& path, FileAccess access, FileCreation creation, HANDLE& handle)
{
    handle = CreateFileW(path.c_str(), desiredAccessOf(access), kShareAll, nullptr, dispositionOf(creation),
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? lastWindowsError() : std::error_code();
}

// Refuses what opened but is no file for the library: a device or pipe,
// and a read-only file opened for writing. Windows refuses the latter
// itself; Wine run by root opens it (the attribute is a Unix permission bit
// there, which root passes), so it is checked here as well.
std::error_code checkOpened(HANDLE handle, FileAccess access)
{
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return windowsError(ERROR_INVALID_FUNCTION);
    if (access == FileAccess::read)
        return {};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return lastWindowsError();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        return windowsError(ERROR_ACCESS_DENIED);
    return {};
}

// The separator before a path's last component: either slash counts.
std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

class WindowsReplacement final : public Replacement
{
public:
    WindowsReplacement(HANDLE handle, std::string&& temporaryPath, std::wstring&& wideTemporary,
                       std::string&& target, std::wstring&& wideTarget, std::string&& folder) noexcept
        : m_file(handle), m_temporaryPath(std::move(temporaryPath)), m_wideTemporary(std::move(wideTemporary)),
          m_target(std::move(target)), m_wideTarget(std::move(wideTarget)), m_folder(std::move(folder))
    {
    }

    ~WindowsReplacement() override
    {
        if (!m_committed) {
            // A file still open cannot be deleted; committing may have
            // failed before it closed the file.
            m_file.closeIfOpen();
            DeleteFileW(m_wideTemporary.c_str());
        }
    }

    WindowsReplacement(const WindowsReplacement&) = delete;
    WindowsReplacement& operator=(const WindowsReplacement&) = delete;

    File& file() override { return m_file; }
    const std::string& temporaryPath() const override { return m_temporaryPath; }
    const std::string& targetPath() const override { return m_target; }
    const std::string& folderPath() const override { return m_folder; }

    // Windows files carry no permission bits to carry over; the new file
    // has the access rights its folder passes on.
    std::error_code applyPermissions() override { return {}; }

    // Replaces the target in one step; with write-through the call returns
    // only once the rename is on the device. A target that someone holds
    // open without delete sharing makes it fail, and the target stays as it
    // was. A read-only target is not replaced, as Windows refuses to (Wine
    // run by root would replace it).
    std::error_code renameOverTarget() override
    {
        const DWORD attributes = GetFileAttributesW(m_wideTarget.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return windowsError(ERROR_ACCESS_DENIED);
        if (!MoveFileExW(m_wideTemporary.c_str(), m_wideTarget.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return lastWindowsError();
        m_committed = true;
        return {};
    }

    // The write-through rename is durable already.
    std::error_code syncFolder() override { return {}; }

private:
    // Declared first: the file is closed before the destructor removes it.
    WindowsFile m_file;
    std::string m_temporaryPath;
    // In the system's form, so that removing it allocates nothing.
    std::wstring m_wideTemporary;
    std::string m_target;
    std::wstring m_wideTarget;
    std::string m_folder;
    bool m_committed = false;
};

class WindowsEnv final : public Env
{
public:
    std::error_code openFile(const std::string& path, FileAccess access, FileCreation creation,
                             std::unique_ptr<File>& file) override
    {
        std::wstring wide;
        if (const std::error_code error = windowsPath(path, wide))
            return error;
        HANDLE handle = INVALID_HANDLE_VALUE;
        // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS, so
        // it is refused here already (as access denied).
        if (const std::error_code error = openHandle(wide, access, creation, handle))
            return error;
        if (const std::error_code error = checkOpened(handle, access)) {
            CloseHandle(handle);
            return error;
        }
        try {
            file = std::make_unique<WindowsFile>(handle);
        } catch (...) {
            CloseHandle(handle);
            throw;
        }
        return {};
    }

    std::error_code fileStatus(const std::string& path, FileStatus& status) override
    {
        std::wstring wide;
        if (const std::error_code error = windowsPath(path, wide))
            return error;
        struct _stat64 system {};
        if (_wstat64(wide.c_str(), &system) != 0)
            return posixError(errno);
        status.kind = (system.st_mode & _S_IFMT) == _S_IFREG   ? FileKind::regular
                      : (system.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::directory
                                                                : FileKind::other;
        status.size = static_cast<std::uint64_t>(system.st_size);
        return {};
    }

    // Saving over a symbolic link replaces the link: links are rare on
    // Windows and resolving them needs rights most processes lack.
    std::string replacedFileOf(const std::string& path) override { return path; }

    std::error_code beginReplacement(const std::string& target, std::unique_ptr<Replacement>& replacement,
                                     std::string& failedPath) override
    {
        // Everything the replacement keeps is allocated before the file exists.
        std::string kept = target;
        const std::size_t separator = lastSeparator(target);
        std::string folder = separator == std::string::npos ? std::string(".") : target.substr(0, separator + 1);
        std::wstring wideTarget;
        if (const std::error_code error = windowsPath(target, wideTarget)) {
            failedPath = target;
            return error;
        }
        // Unique beside the target; a name taken by someone else is retried.
        for (int attempt = 0;; ++attempt) {
            std::string candidate = temporaryNameBeside(target, separator);
            std::wstring wideCandidate;
            std::error_code error = windowsPath(candidate, wideCandidate);
            HANDLE handle = INVALID_HANDLE_VALUE;
            if (!error)
                error = openHandle(wideCandidate, FileAccess::write, FileCreation::createExclusive, handle);
            if (!error) {
                try {
                    replacement = std::make_unique<WindowsReplacement>(handle, std::move(candidate),
                                                                       std::move(wideCandidate), std::move(kept),
                                                                       std::move(wideTarget), std::move(folder));
                } catch (...) {
                    CloseHandle(handle);
                    DeleteFileW(wideCandidate.c_str());
                    throw;
                }
                return {};
            }
            if (error != std::errc::file_exists || attempt == 99) {
                failedPath = std::move(candidate);
                return error;
            }
        }
    }

    std::int64_t currentTime() override { return static_cast<std::int64_t>(_time64(nullptr)); }

    bool localTime(std::int64_t posixSeconds, LocalTime& local) override
    {
        const __time64_t t = posixSeconds;
        std::tm parts{};
        if (_localtime64_s(&parts, &t) != 0)
            return false;
        local = localTimeOf(parts);
        return true;
    }

    std::int64_t posixSecondsOfLocal(const LocalTime& local) override
    {
        std::tm parts = brokenDownTimeOf(local);
        return static_cast<std::int64_t>(_mktime64(&parts));
    }
};

} // namespace

std::uint64_t Env::physicalMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

void* Env::mapMemory(std::size_t size)
{
    // Committed pages are backed only once touched; large pages would need
    // a privilege that processes seldom hold, so none are asked for.
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void Env::unmapMemory(void* block, std::size_t)
{
    if (block != nullptr)
        VirtualFree(block, 0, MEM_RELEASE);
}

Env& defaultEnv()
{
    // Never destroyed: it may still be needed while other statics go away.
    alignas(WindowsEnv) static unsigned char storage[sizeof(WindowsEnv)];
    static Env* const env = new (storage) WindowsEnv();
    return *env;
}

} // namespace Velk::OS
