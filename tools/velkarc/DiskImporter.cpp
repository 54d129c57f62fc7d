#include "DiskImporter.h"

#include "Output.h"
#include "PackagePath.h"
#include "ToolError.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace velkarc {

using Velk::Serialization::ZipPackage;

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

// A skipped item's message: what it is and why.
void reportSkipped(const OperationError& error)
{
    reportFailure(std::string("skipped ") + error.what());
}

// Refuses a child name whose entry name would be longer than a save writes.
void checkEntryNameLength(const ZipFolder& target, const std::wstring& name, bool folder, const std::string& path)
{
    std::vector<std::wstring> names = namesOf(target);
    names.push_back(name);
    const std::size_t length = entryNameLength(names, folder);
    if (length > ZipPackage::kMaxEntryNameLength) {
        throw OperationError(path + ": its entry name would have " + std::to_string(length) +
                             " characters, more than the " + std::to_string(ZipPackage::kMaxEntryNameLength) +
                             " an entry name may have");
    }
}

// The node's time and mode, as the file system gives them for `info`.
void recordMetadata(ZipData& node, const disk::PathStatus& info)
{
    if (info.modificationTime >= 0)
        node.setModificationTime(info.modificationTime);
    if (info.mode != 0)
        node.setMode(info.mode);
}

// The target of the symbolic link at `path`.
std::string linkTarget(const std::string& path)
{
    std::string target;
    if (disk::readLink(path, target) != 0)
        throw OperationError(describeSystemError(path, errno));
    return target;
}

std::string joinPath(const std::string& directory, const std::string& name)
{
    const bool separated = !directory.empty() && std::string_view(disk::pathSeparators()).find(directory.back()) !=
                                                      std::string_view::npos;
    return separated ? directory + name : directory + "/" + name;
}

} // namespace

DiskImporter::DiskImporter(const std::string& archivePath, bool storeLinks)
    : m_storeLinks(storeLinks)
{
    disk::PathStatus info;
    if (disk::pathStatus(archivePath, info) == 0)
        m_archive = idOf(info);
}

void DiskImporter::add(ZipFolder& target, const std::string& path)
{
    try {
        disk::PathStatus info;
        if (!statOf(path, info))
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
    } catch (const OperationError& error) {
        reportSkipped(error);
    }
}

bool DiskImporter::addedBefore(const ZipData* existing, const ZipFolder& target, const std::wstring& name,
                               bool folder, const std::string& path, const disk::PathStatus& info) const
{
    if (!existing)
        return false;
    const std::string wanted = displayChildPath(target, name, folder);
    const std::string there = displayChildPath(target, existing->getName(), folder);
    const auto added = m_added.find(existing);
    if (added == m_added.end()) {
        // The archive's own node: one of the very same name is replaced or
        // added into; one whose name differs in case is another file's.
        if (name == existing->getName())
            return false;
        throw OperationError("'" + wanted + "' from " + path + ": its name differs only in case from '" + there +
                             "', in the archive");
    }
    if (added->second.id == idOf(info))
        return true;
    if (wanted == there) {
        throw OperationError("'" + wanted + "' from " + path + ": '" + there + "' was added from " +
                             added->second.path + " already");
    }
    throw OperationError("'" + wanted + "' from " + path + ": its name differs only in case from '" + there +
                         "', added from " + added->second.path);
}

void DiskImporter::addNode(ZipFolder& target, const std::string& path, const std::wstring& name,
                           const disk::PathStatus& info, bool named)
{
    if (m_archive == idOf(info)) {
        reportProblem("skipping " + path + ": it is the archive being written");
        return;
    }
    if (info.kind == disk::PathKind::regular || info.kind == disk::PathKind::link) {
        addFile(target, path, name, info);
    } else if (info.kind == disk::PathKind::directory) {
        if (std::find(m_directories.begin(), m_directories.end(), idOf(info)) != m_directories.end())
            reportProblem("skipping " + path + ": a symbolic link back into a directory being added");
        else if (!addedBefore(target.getFolder(name.c_str()), target, name, true, path, info))
            addFolder(target, path, name, info);
    } else if (named) {
        throw OperationError(path + ": not a regular file or a directory");
    } else {
        reportProblem("skipping " + path + ": not a regular file or a directory");
    }
}

void DiskImporter::addFolder(ZipFolder& target, const std::string& path, const std::wstring& name,
                             const disk::PathStatus& info)
{
    checkEntryNameLength(target, name, true, path);
    ZipFolder& folder = folderForWriting(target, name);
    recordMetadata(folder, info);
    m_added.emplace(&folder, Source{idOf(info), path});
    addDirectoryContents(folder, path, info);
}

void DiskImporter::addDirectoryContents(ZipFolder& target, const std::string& path, const disk::PathStatus& info)
{
    // Each child's failure is caught below, so the directory always leaves
    // the walk again.
    const std::vector<std::string> names = directoryNames(path);
    m_directories.push_back(idOf(info));
    for (const std::string& name : names) {
        const std::string childPath = joinPath(path, name);
        try {
            disk::PathStatus child;
            if (!statOf(childPath, child)) {
                const int error = errno;
                if (disk::isSymbolicLink(childPath)) {
                    reportProblem("skipping " + childPath + ": a symbolic link to nothing");
                    continue;
                }
                throw OperationError(describeSystemError(childPath, error));
            }
            addNode(target, childPath, packageName(childPath, name), child, false);
        } catch (const OperationError& error) {
            reportSkipped(error);
        }
    }
    m_directories.pop_back();
}

void DiskImporter::addFile(ZipFolder& target, const std::string& path, const std::wstring& name,
                           const disk::PathStatus& info)
{
    if (target.getFolder(name.c_str()))
        throw OperationError(path + ": " + displayChildPath(target, name, true) + " in the archive is a folder");
    if (addedBefore(target.getPart(name.c_str()), target, name, false, path, info))
        return;
    checkEntryNameLength(target, name, false, path);
    if (info.kind == disk::PathKind::link) {
        addLink(target, path, name, info);
        return;
    }
    const std::wstring widePath = wideArgument(path, "file name '" + path + "'");
    if (ZipPart* part = target.createPartFromFile(widePath.c_str(), name.c_str())) {
        added(*part, path, info);
        return;
    }
    if (disk::checkReadable(path) != 0)
        throw OperationError(describeSystemError(path, errno));
    throw OperationError(path + ": the file could not be read into the archive");
}

void DiskImporter::addLink(ZipFolder& target, const std::string& path, const std::wstring& name,
                           const disk::PathStatus& info)
{
    const std::string linkTo = linkTarget(path);
    // A part of the same name in the archive is replaced, not written into.
    target.deletePart(name.c_str());
    ZipPart& part = partForWriting(target, name);
    if (part.writeByteArray(linkTo.data(), static_cast<std::uint32_t>(linkTo.size())) != linkTo.size())
        throw OperationError(path + ": the symbolic link could not be stored");
    added(part, path, info);
}

void DiskImporter::added(ZipPart& part, const std::string& path, const disk::PathStatus& info)
{
    recordMetadata(part, info);
    m_added.emplace(&part, Source{idOf(info), path});
    writeItem("added " + displayPath(part));
}

bool DiskImporter::statOf(const std::string& path, disk::PathStatus& info) const
{
    return (m_storeLinks ? disk::linkStatus(path, info) : disk::pathStatus(path, info)) == 0;
}

} // namespace velkarc
