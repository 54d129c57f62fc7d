#include "PackageFile.h"

#include "DiskCalls.h"
#include "PackagePath.h"
#include "ToolError.h"
#include "TreeWalk.h"
#include "Utf8Text.h"

#include <cerrno>

namespace velkarc {

namespace {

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

// Why a file could not be written at `target`, as far as the file system
// tells: the directory it goes into must be writable.
std::string writeFailureReason(const std::string& target)
{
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

} // namespace

PackageFile::PackageFile(std::string path, ZipPackage* package)
    : m_path(std::move(path))
    , m_package(package)
{
}

PackageFile PackageFile::open(const std::string& path)
{
    const std::wstring widePath = wideFileName(path);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    if (ZipPackage* package = ZipPackage::open(widePath.c_str(), status))
        return PackageFile(path, package);

    disk::PathStatus info;
    if (disk::pathStatus(path, info) != 0)
        throw OperationError(describeSystemError(path, errno));
    if (info.kind == disk::PathKind::directory)
        throw OperationError(path + ": is a directory, not an archive");
    std::string fault;
    if (ZipPackage::findFault(widePath.c_str(), fault))
        throw OperationError(path + ": " + printable(fault));
    throw OperationError(path + ": every entry reads, but the library could not load the archive as a package");
}

PackageFile PackageFile::create(const std::string& path)
{
    const std::wstring widePath = wideFileName(path);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    ZipPackage* package = ZipPackage::create(widePath.c_str(), status);
    if (!package)
        throw OperationError(path + ": could not create a package");
    return PackageFile(path, package);
}

void PackageFile::requireWritable() const
{
    if (m_package->isReadOnly())
        throw OperationError(m_path + ": the archive file is read-only; nothing was changed");
}

void PackageFile::checkEntryNames() const
{
    const auto check = [this](const Velk::Serialization::ZipData& node, bool folder) {
        if (entryNameFits(node, folder))
            return;
        std::size_t length = folder ? 1 : 0;
        for (const std::wstring& name : namesOf(node))
            length += name.empty() ? 0 : name.size() + 1;
        throw OperationError(m_path + ": cannot save: the entry name of " + displayPath(namesOf(node), folder) +
                             " has " + std::to_string(length - 1) + " characters, more than the " +
                             std::to_string(ZipPackage::kMaxEntryNameLength) + " an entry name may have");
    };
    walkTree(
        root(), [&](ZipFolder& folder) { check(folder, true); }, [&](ZipPart& part) { check(part, false); });
}

void PackageFile::failedToWrite(const std::string& target) const
{
    throw OperationError(target + ": could not write the archive (" + writeFailureReason(target) +
                         "); any file there is left as it was");
}

void PackageFile::save()
{
    checkEntryNames();
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    if (!m_package->save(status))
        failedToWrite(m_path);
}

void PackageFile::saveAs(const std::string& target)
{
    checkEntryNames();
    const std::wstring wideTarget = wideFileName(target);
    ZipPackage::EZipStatus status = ZipPackage::eZipOk;
    if (!m_package->saveAs(wideTarget.c_str(), status))
        failedToWrite(target);
}

} // namespace velkarc
