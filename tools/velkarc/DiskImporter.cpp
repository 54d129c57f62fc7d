#include "DiskImporter.h"

#include "PackagePath.h"
#include "ToolError.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace velkarc {

namespace {

DiskImporter::FileId idOf(const disk::PathStatus& info)
{
    return info.id;
}

// The names in a directory, sorted, so that archives do not depend on the
// order the file system lists them in.
std::vector<std::string> directoryNames(const std::string& path)
{
    std::vector<std::string> names;
    if (disk::directoryNames(path, names) != 0)
        throw OperationError(describeSystemError(path, errno));
    std::sort(names.begin(), names.end());
    return names;
}

// The package name for the disk name `name` of `path`.
std::wstring packageName(const std::string& path, const std::string& name)
{
    std::wstring wide;
    if (!Velk::Serialization::Utf8::toWide(name, wide))
        throw OperationError(path + ": the file name is not valid UTF-8");
    if (wide.find(Velk::Serialization::ZipData::getDelimiterChar()) != std::wstring::npos)
        throw OperationError(path + ": the file name holds '\\', which packages use between folder names");
    return wide;
}

std::string joinPath(const std::string& directory, const std::string& name)
{
    const bool separated = !directory.empty() && std::string_view(disk::pathSeparators()).find(directory.back()) !=
                                                      std::string_view::npos;
    return separated ? directory + name : directory + "/" + name;
}

} // namespace

DiskImporter::DiskImporter(const std::string& archivePath)
{
    disk::PathStatus info;
    if (disk::pathStatus(archivePath, info) == 0)
        m_archive = idOf(info);
}

void DiskImporter::add(ZipFolder& target, const std::string& path)
{
    disk::PathStatus info;
    if (disk::pathStatus(path, info) != 0)
        throw OperationError(describeSystemError(path, errno));
    std::string trimmed = path;
    const std::string_view separators = disk::pathSeparators();
    while (trimmed.size() > 1 && separators.find(trimmed.back()) != std::string_view::npos)
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of(separators);
    const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (info.kind == disk::PathKind::directory && (last.empty() || last == "." || last == "..")) {
        addDirectoryContents(target, path, info);
        return;
    }
    addNode(target, path, packageName(path, last), info, true);
}

void DiskImporter::addNode(ZipFolder& target, const std::string& path, const std::wstring& name,
                           const disk::PathStatus& info, bool named)
{
    if (m_archive == idOf(info)) {
        reportProblem("skipping " + path + ": it is the archive being written");
        return;
    }
    if (info.kind == disk::PathKind::regular) {
        addFile(target, path, name);
    } else if (info.kind == disk::PathKind::directory) {
        if (std::find(m_directories.begin(), m_directories.end(), idOf(info)) != m_directories.end())
            reportProblem("skipping " + path + ": a symbolic link back into a directory being added");
        else
            addDirectoryContents(folderForWriting(target, name), path, info);
    } else if (named) {
        throw OperationError(path + ": not a regular file or a directory");
    } else {
        reportProblem("skipping " + path + ": not a regular file or a directory");
    }
}

void DiskImporter::addDirectoryContents(ZipFolder& target, const std::string& path, const disk::PathStatus& info)
{
    m_directories.push_back(idOf(info));
    for (const std::string& name : directoryNames(path)) {
        const std::string childPath = joinPath(path, name);
        disk::PathStatus child;
        if (disk::pathStatus(childPath, child) != 0) {
            const int error = errno;
            if (disk::isSymbolicLink(childPath)) {
                reportProblem("skipping " + childPath + ": a symbolic link to nothing");
                continue;
            }
            throw OperationError(describeSystemError(childPath, error));
        }
        addNode(target, childPath, packageName(childPath, name), child, false);
    }
    m_directories.pop_back();
}

void DiskImporter::addFile(ZipFolder& target, const std::string& path, const std::wstring& name)
{
    if (target.getFolder(name.c_str()))
        throw OperationError(path + ": " + displayChildPath(target, name, true) + " in the archive is a folder");
    const std::wstring widePath = wideArgument(path, "file name '" + path + "'");
    if (target.createPartFromFile(widePath.c_str(), name.c_str()))
        return;
    if (disk::checkReadable(path) != 0)
        throw OperationError(describeSystemError(path, errno));
    throw OperationError(path + ": the file could not be read into the archive");
}

} // namespace velkarc
