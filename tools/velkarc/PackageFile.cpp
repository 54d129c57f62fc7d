/*
 * Opens, creates and saves a package, with "standard stream" paths going through memory instead of
 * a file. When the library fails to open an archive, a second pass looks for the fault so that the
 * error can say more than the failure itself. The checks for a read-only file and for entries left
 * out are separate calls that a caller makes before changing or saving; only the check of entry
 * name lengths is part of every save. Failures leave as OperationError.
 */
#include "PackageFile.h"

#include "CatalogView.h"
#include "DiskCalls.h"
#include "LeftOut.h"
#include "LibraryProgress.h"
#include "Output.h"
#include "PackagePath.h"
#include "StandardInput.h"
#include "ToolError.h"
#include "TreeWalk.h"
#include "Utf8Text.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace velkarc {

namespace {

// Lets the library build the name in a buffer of the greatest size allowed; a null result counts
// as too long.
bool entryNameFits(const Velk::Serialization::ZipData& node, bool folder)
{
    // Room for the longest entry name a save writes and its terminating zero.
    constexpr std::uint64_t kCapacity = ZipPackage::kMaxEntryNameLength + 1;
    wchar_t buffer[kCapacity] = {};
    std::uint64_t length = 0;
    return node.getPathInPackage(buffer, kCapacity, length, folder) != nullptr;
}

std::wstring wideFileName(const std::string& path)
{
    return wideArgument(path, "file name '" + path + "'");
}

// Errors of the storage that a failed save leaves in errno, which are then
// the cause in the system's own words.
bool isStorageError(int error)
{
#ifdef EDQUOT
    // EDQUOT is not defined on every platform, hence the condition around it.
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC || error == EFBIG || error == EIO || error == EROFS;
}

// Why a file could not be written at `target`, as far as the file system
// tells: the directory it goes into must be writable. `error` is errno as
// the failed save left it.
std::string writeFailureReason(const std::string& target, int error)
{
    // The storage error comes first, because the calls below can overwrite errno and a full disk
    // says nothing about the directory.
    if (isStorageError(error))
        return std::strerror(error);
    // The directory of "out.zip" is ".", that of "/out.zip" is "/", and that of "a/out.zip" is
    // "a".
    const std::size_t separator = target.find_last_of(disk::pathSeparators());
    const std::string directory = separator == std::string::npos ? "." : separator == 0 ? target.substr(0, 1)
                                                                                         : target.substr(0, separator);
    disk::PathStatus info;
    if (disk::pathStatus(target, info) == 0 && info.kind == disk::PathKind::directory)
        return "it is a directory";
    if (disk::checkWritableDirectory(directory) != 0)
        return describeSystemError(directory, errno);
    return "the archive engine failed to write it";
}

// Why `bytes` from standard input do not open as a package: the first
// entry that does not read, as the catalog tells.
std::string faultOfBytes(const std::vector<unsigned char>& bytes)
{
    // Runs only after the library has refused the bytes. The view is given a copy of its own, and
    // its constructor may throw as well, in which case that message is the answer.
    try {
        const CatalogView view = CatalogView::ofStandardInput(std::make_unique<std::vector<unsigned char>>(bytes));
        std::string fault;
        // Takes the data and drops it: the entries are read only to see whether they can be.
        const auto discard = [](const unsigned char*, std::size_t) { return true; };
        for (std::uint64_t i = 0; i < view.entries(); ++i) {
            if (!view.read(i, discard, fault))
                return view.name() + ": " + fault;
        }
    } catch (const OperationError& error) {
        return error.what();
    }
    return "standard input: every entry reads, but the library could not load the archive as a package";
}

ZipPackage* openStandardInput()
{
    std::vector<unsigned char> bytes = readStandardInput();
    // The library takes the size of an archive in memory as 32 bits.
    if (bytes.size() > UINT_MAX)
        throw OperationError("standard input: an archive read from standard input may have at most 4 GiB");
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    // Not cancellable, so no interrupt scope is set up and Ctrl-C keeps the effect it had before.
    LibraryProgress progress(false);
    ZipPackage* package =
        ZipPackage::open(bytes.data(), static_cast<unsigned int>(bytes.size()), status, progress.callback());
    if (!package)
        throw OperationError(faultOfBytes(bytes));
    return package;
}

} // namespace

PackageFile::PackageFile(std::string path, ZipPackage* package)
    : m_path(std::move(path))
    , m_package(package)
{
}

PackageFile PackageFile::open(const std::string& path)
{
    if (isStandardStream(path))
        return PackageFile(path, openStandardInput());
    const std::wstring widePath = wideFileName(path);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    {
        // The block ends the progress display before the search for a fault starts.
        LibraryProgress progress(false);
        if (ZipPackage* package = ZipPackage::open(widePath.c_str(), status, progress.callback()))
            return PackageFile(path, package);
    }

    // From here on the open has failed. A file that cannot be read at all is reported first, then
    // a fault within the archive, and the general message is left for when neither is found.
    requireFileToRead(path);
    std::string fault;
    if (ZipPackage::findFault(widePath.c_str(), fault))
        throw OperationError(path + ": " + printable(fault));
    throw OperationError(path + ": every entry reads, but the library could not load the archive as a package");
}

PackageFile PackageFile::create(const std::string& path)
{
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = nullptr;
    if (isStandardStream(path)) {
        package = ZipPackage::create(status);
    } else {
        const std::wstring widePath = wideFileName(path);
        package = ZipPackage::create(widePath.c_str(), status);
    }
    if (!package)
        throw OperationError(path + ": could not create a package");
    return PackageFile(path, package);
}

// Passes for a standard stream even when the library calls the package read-only.
void PackageFile::requireWritable() const
{
    // An archive from standard input is read only to the library, being
    // bytes in memory, but goes to standard output when saved.
    if (m_package->isReadOnly() && !isStandardStream(m_path))
        throw OperationError(m_path + ": the archive file is read-only; nothing was changed");
}

std::vector<std::string> PackageFile::leftOut() const
{
    std::vector<std::string> descriptions;
    for (std::uint32_t i = 0; i < m_package->leftOutEntries(); ++i) {
        const Velk::Serialization::ZipLeftOutEntry& entry = *m_package->leftOutEntry(i);
        descriptions.push_back(describeLeftOut(
            entry.name, entry.keptName, entry.reason == Velk::Serialization::ZipLeftOutEntry::eSameNameAsKeptFolder));
    }
    return descriptions;
}

// Reports each lost entry before deciding, so the list is seen either way. With two entries and
// dropThem false, two lines come first and then the exception says "2 entries"; with dropThem true
// the call returns and the save may go on.
void PackageFile::requireNothingLeftOut(bool dropThem) const
{
    const std::vector<std::string> lost = leftOut();
    if (lost.empty())
        return;
    for (const std::string& description : lost)
        reportProblem(name() + ": " + (dropThem ? "dropping " : "a save would lose ") + description);
    if (!dropThem) {
        throw OperationError(name() + ": nothing was changed: a save would lose " +
                             countOf(lost.size(), "entry", "entries") +
                             " that the package leaves out; --drop-left-out saves without them");
    }
}

// Walks the whole tree and throws at the first name that does not fit, counting folders as well as
// parts because both are checked as entry names.
void PackageFile::checkEntryNames() const
{
    const auto check = [this](const Velk::Serialization::ZipData& node, bool folder) {
        if (entryNameFits(node, folder))
            return;
        const std::vector<std::wstring> names = namesOf(node);
        throw OperationError(name() + ": cannot save: the entry name of " + displayPath(names, folder) + " has " +
                             std::to_string(entryNameLength(names, folder)) + " characters, more than the " +
                             std::to_string(ZipPackage::kMaxEntryNameLength) + " an entry name may have");
    };
    walkTree(
        root(), [&](ZipFolder& folder) { check(folder, true); }, [&](ZipPart& part) { check(part, false); });
}

void PackageFile::failedToWrite(const std::string& target, int error) const
{
    throw OperationError(target + ": could not write the archive (" + writeFailureReason(target, error) +
                         "); any file there is left as it was");
}

// The archive is built in memory in full before the first byte goes out, so an interrupt or a
// library failure leaves standard output empty.
void PackageFile::writeToStandardOutput()
{
    unsigned char* buffer = nullptr;
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    std::uint32_t size = 0;
    {
        // The block also limits the interrupt scope: once the archive is built, the earlier signal
        // handling is back and a blocked write can be ended with Ctrl-C.
        LibraryProgress progress(true);
        size = m_package->saveToMemory(&buffer, status, progress.callback());
        // An interrupt that comes too late to stop the save is ignored, since a buffer was
        // returned.
        if (!buffer && progress.interrupted())
            throw OperationError("standard output: interrupted; nothing was written");
    }
    if (!buffer)
        throw OperationError("standard output: the library could not write the archive in memory");
    // The buffer belongs to the library and goes back through the package, also when writeOut
    // throws.
    const auto release = [this](unsigned char* bytes) { m_package->releaseBuffer(bytes); };
    const std::unique_ptr<unsigned char, decltype(release)> owned(buffer, release);
    writeOut(reinterpret_cast<const char*>(buffer), size);
    // fwrite may only have filled the stream's buffer, so a full disk or a closed pipe can show up
    // first here.
    if (std::fflush(stdout) != 0)
        throw OperationError(describeSystemError("standard output", errno));
}

void PackageFile::saveTo(const std::string& target)
{
    // Done before either way of saving, so a name that is too long stops the save before any
    // output.
    checkEntryNames();
    if (isStandardStream(target)) {
        writeToStandardOutput();
        return;
    }
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    LibraryProgress progress(true);
    // Cleared so that an ENOSPC left by some earlier call is not taken for the cause of this
    // failure.
    errno = 0;
    bool saved = false;
    // Compares the paths as text: a package opened as "a.zip" and saved to "./a.zip" goes through
    // saveAs.
    if (target == m_path) {
        saved = m_package->save(status, progress.callback());
    } else {
        const std::wstring wideTarget = wideFileName(target);
        saved = m_package->saveAs(wideTarget.c_str(), status, progress.callback());
    }
    // Asked before the general failure, because a cancelled save also returns false and would
    // otherwise be blamed on the file system.
    if (!saved && progress.interrupted())
        throw OperationError(target + ": interrupted; any file there is left as it was");
    // errno is handed over by value here, before the file system calls that look for a reason can
    // change it.
    if (!saved)
        failedToWrite(target, errno);
}

} // namespace velkarc
