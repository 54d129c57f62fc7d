/*
 * Walks files and directories on disk and turns them into entries of an EditedArchive in memory;
 * saving is left to the caller. add() takes one operand and hands it to addNode(), which chooses
 * addFile() or addFolder(), and a folder comes back to addNode() for each child through
 * addDirectoryContents(). Failures travel as OperationError and are reported per child or per
 * operand, so one bad item does not stop its neighbours. Two records steer the walk: m_added
 * remembers which disk file gave each entry name, and m_directories holds the directories
 * currently open.
 */
#include "tools/velkarc/DiskImporter.h"

#include "tools/velkarc/Output.h"
#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/Utf8Text.h"

#include <Velk/Serialization/Utf8.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace velkarc {

namespace {

// The longest entry name the format holds, in UTF-8 bytes.
constexpr std::size_t kMaxEntryNameBytes = 0xFFFF;

// Files are compared by this identity, not by path, because different paths can lead to the same
// file. The checks for the archive itself, for link loops and for repeated operands rest on it.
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

// The entry name for the disk name `name` of `path`.
std::wstring entryName(const std::string& path, const std::string& name)
{
    std::wstring wide;
    if (!Velk::Serialization::Utf8::toWide(name, wide))
        throw OperationError(path + ": the file name is not valid UTF-8");
    // On some systems a backslash is an ordinary character in a file name. Stored as it is, 'a\b'
    // would be read back by namesOfEntry as a folder a holding b.
    if (wide.find(L'\\') != std::wstring::npos)
        throw OperationError(path + ": the file name holds '\\', which archives use between folder names");
    return wide;
}

// A skipped item's message: what it is and why.
void reportSkipped(const OperationError& error)
{
    reportFailure(std::string("skipped ") + error.what());
}

// The entry name of `names`, refused when the format cannot hold it.
std::wstring checkedEntryName(const std::vector<std::wstring>& names, bool folder, const std::string& path)
{
    std::wstring name = entryNameOf(names, folder);
    std::string utf8;
    Velk::Serialization::Utf8::fromWide(name, utf8);
    // The length is checked on the whole joined name in UTF-8, not per folder or per wide
    // character. A folder's closing delimiter counts too: 65535 bytes pass, 65536 are refused.
    if (utf8.size() > kMaxEntryNameBytes) {
        throw OperationError(path + ": its entry name would have " + std::to_string(utf8.size()) +
                             " bytes, more than the " + std::to_string(kMaxEntryNameBytes) +
                             " an entry name may have");
    }
    return name;
}

// The entry's time and mode, as the file system gives them for `info`.
std::int64_t timeOf(const disk::PathStatus& info)
{
    // Zero is passed on as a real time; a negative one is replaced by the value that folders made
    // without a disk source also get.
    return info.modificationTime >= 0 ? info.modificationTime : ZipEditor::kTimeOfCommit;
}

// The target of the symbolic link at `path`.
std::string linkTarget(const std::string& path)
{
    std::string target;
    if (disk::readLink(path, target) != 0)
        throw OperationError(describeSystemError(path, errno));
    return target;
}

// Adds a slash only where the directory does not end in a separator already: 'docs' and 'a.txt'
// give 'docs/a.txt', while '/' gives '/a.txt'.
std::string joinPath(const std::string& directory, const std::string& name)
{
    const bool separated = !directory.empty() && std::string_view(disk::pathSeparators()).find(directory.back()) !=
                                                      std::string_view::npos;
    return separated ? directory + name : directory + "/" + name;
}

// Takes the list by value, so the caller's folder names stay unchanged for the next sibling.
std::vector<std::wstring> childNames(std::vector<std::wstring> folder, const std::wstring& name)
{
    folder.push_back(name);
    return folder;
}

// Runs `change`, naming `path` in the OperationError it raises.
template <class Change>
void changeFrom(const std::string& path, Change&& change)
{
    try {
        change();
    } catch (const OperationError& error) {
        // The archive's own message carries just the editor's fault, so without this the user
        // could not tell which disk file it concerns.
        throw OperationError(path + ": " + error.what());
    }
}

} // namespace

DiskImporter::DiskImporter(EditedArchive& archive, bool storeLinks)
    : m_archive(archive), m_storeLinks(storeLinks)
{
    disk::PathStatus info;
    // When the archive has no file yet, or is a standard stream, the identity stays empty, and an
    // empty optional equals no file's identity in addNode().
    if (!EditedArchive::isStandardStream(archive.path()) && disk::pathStatus(archive.path(), info) == 0)
        m_archiveId = idOf(info);
}

void DiskImporter::add(const std::vector<std::wstring>& into, const std::string& path)
{
    try {
        disk::PathStatus info;
        if (!statOf(path, info))
            throw OperationError(describeSystemError(path, errno));
        std::string trimmed = path;
        const std::string_view separators = disk::pathSeparators();
        // Trailing separators would leave the last name empty. 'docs/img//' becomes 'docs/img' and
        // yields 'img'. One character is always kept, so '/' stays whole and its empty last name
        // leads to the branch below.
        while (trimmed.size() > 1 && separators.find(trimmed.back()) != std::string_view::npos)
            trimmed.pop_back();
        const std::size_t slash = trimmed.find_last_of(separators);
        const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
        // These paths give no usable entry name, so the children go straight into `into` and no
        // folder entry is made for the directory itself.
        if (info.kind == disk::PathKind::directory && (last.empty() || last == "." || last == "..")) {
            addDirectoryContents(into, path, info);
            return;
        }
        addNode(into, path, entryName(path, last), info, true);
    } catch (const OperationError& error) {
        reportSkipped(error);
    }
}

bool DiskImporter::addedBefore(const std::wstring& entryName, const std::vector<std::wstring>& names, bool folder,
                               const std::string& path, const disk::PathStatus& info) const
{
    const auto added = m_added.find(entryName);
    if (added == m_added.end())
        return false;
    // The same file reached twice, as when an operand is repeated, is passed over silently. For a
    // folder this skips its contents as well.
    if (added->second.id == idOf(info))
        return true;
    // Two different files claim one entry name, for example x/a.txt and y/a.txt added into the
    // same folder. The first one keeps the entry.
    throw OperationError("'" + displayPath(names, folder) + "' from " + path + ": it was added from " +
                         added->second.path + " already");
}

// `named` is true for an operand and false for something found inside a directory. It matters for
// special files alone: an operand ends in reportFailure, a found one in reportProblem.
void DiskImporter::addNode(const std::vector<std::wstring>& into, const std::string& path, const std::wstring& name,
                           const disk::PathStatus& info, bool named)
{
    if (m_archiveId == idOf(info)) {
        reportProblem("skipping " + path + ": it is the archive being written");
        return;
    }
    const std::vector<std::wstring> names = childNames(into, name);
    if (info.kind == disk::PathKind::regular || info.kind == disk::PathKind::link) {
        addFile(names, path, info);
    } else if (info.kind == disk::PathKind::directory) {
        // m_directories holds just the chain from the operand down to here, so a loop is caught
        // but a directory linked from two separate places is still added under both. With a/b/link
        // pointing to a, the chain is a, b, and the link's identity matches a.
        if (std::find(m_directories.begin(), m_directories.end(), idOf(info)) != m_directories.end())
            reportProblem("skipping " + path + ": a symbolic link back into a directory being added");
        else
            addFolder(names, path, info);
    } else if (named) {
        throw OperationError(path + ": not a regular file or a directory");
    } else {
        reportProblem("skipping " + path + ": not a regular file or a directory");
    }
}

void DiskImporter::addFolder(const std::vector<std::wstring>& names, const std::string& path,
                             const disk::PathStatus& info)
{
    const std::wstring name = checkedEntryName(names, true, path);
    if (addedBefore(name, names, true, path, info))
        return;
    // File and folder keys differ by the closing delimiter, so neither m_added nor the folder's
    // own name would show a file entry in the way.
    if (m_archive.fileEntry(names) != ZipEditor::kNotFound)
        throw OperationError(path + ": " + displayPath(names, false) + " in the archive is a part");
    changeFrom(path, [&] { m_archive.addFolder(name, timeOf(info), info.mode); });
    // Recorded after the archive accepted the folder, so a refused one leaves no trace, and before
    // the contents are read.
    m_added.emplace(name, Source{idOf(info), path});
    addDirectoryContents(names, path, info);
}

void DiskImporter::addDirectoryContents(const std::vector<std::wstring>& folder, const std::string& path,
                                        const disk::PathStatus& info)
{
    // Each child's failure is caught below, so the directory always leaves
    // the walk again.
    const std::vector<std::string> names = directoryNames(path);
    // Pushed after the listing succeeded: had directoryNames() thrown earlier, nothing would need
    // to be popped.
    m_directories.push_back(idOf(info));
    for (const std::string& name : names) {
        const std::string childPath = joinPath(path, name);
        try {
            disk::PathStatus child;
            if (!statOf(childPath, child)) {
                // errno is saved first, since isSymbolicLink() may make system calls that
                // overwrite it before the message is built.
                const int error = errno;
                if (disk::isSymbolicLink(childPath)) {
                    reportProblem("skipping " + childPath + ": a symbolic link to nothing");
                    continue;
                }
                throw OperationError(describeSystemError(childPath, error));
            }
            addNode(folder, childPath, entryName(childPath, name), child, false);
        } catch (const OperationError& error) {
            reportSkipped(error);
        }
    }
    m_directories.pop_back();
}

void DiskImporter::addFile(const std::vector<std::wstring>& names, const std::string& path,
                           const disk::PathStatus& info)
{
    const std::wstring name = checkedEntryName(names, false, path);
    if (addedBefore(name, names, false, path, info))
        return;
    // The reverse of the check in addFolder(). A folder counts even when it has no directory entry
    // and is implied by entries below it.
    if (m_archive.holdsFolder(names))
        throw OperationError(path + ": " + displayPath(names, true) + " in the archive is a folder");
    if (info.kind == disk::PathKind::link) {
        // The entry's content is the target path itself, so the file it points to is neither
        // opened nor checked.
        const std::string target = linkTarget(path);
        changeFrom(path, [&] { m_archive.addBytes(name, target, timeOf(info), info.mode); });
    } else {
        // Asking beforehand turns an unreadable file into one skipped item that carries the
        // system's own reason.
        if (disk::checkReadable(path) != 0)
            throw OperationError(describeSystemError(path, errno));
        const std::wstring widePath = wideArgument(path, "file name '" + path + "'");
        changeFrom(path, [&] { m_archive.addFile(name, widePath, timeOf(info), info.mode); });
    }
    added(name, names, path, info);
}

// Called once the archive holds the entry. Folders are recorded by addFolder() itself and are not
// announced with an "added" line.
void DiskImporter::added(const std::wstring& entryName, const std::vector<std::wstring>& names,
                         const std::string& path, const disk::PathStatus& info)
{
    m_added.emplace(entryName, Source{idOf(info), path});
    writeItem("added " + displayPath(names, false));
}

bool DiskImporter::statOf(const std::string& path, disk::PathStatus& info) const
{
    // Every status in the walk comes through this choice, so operands and children treat links
    // alike.
    return (m_storeLinks ? disk::linkStatus(path, info) : disk::pathStatus(path, info)) == 0;
}

} // namespace velkarc
