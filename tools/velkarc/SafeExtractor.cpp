#include "SafeExtractor.h"

#include "DiskCalls.h"
#include "PackagePath.h"
#include "PartBytes.h"
#include "ToolError.h"
#include "TreeWalk.h"
#include "Utf8Text.h"
#include "WindowsNames.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velkarc {

namespace {

const char* const kLinkInTheWay = "symbolic link in the way (not followed)";

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Why a name from the archive may not become a file name here; `depth` is
// the name's place in its path, 0 for the first.
std::optional<std::string> unsafeNameReason(const std::wstring& name, std::size_t depth)
{
    if (name.empty())
        return std::string(depth == 0 ? "absolute path" : "empty name");
    if (name == L"." || name == L"..")
        return "'" + printable(name) + "' component";
    if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == L':')
        return std::string("drive letter");
    if (name.find(L'/') != std::wstring::npos)
        return std::string("'/' inside a name");
    if (disk::namesFollowWindowsRules())
        return windowsNameProblem(name);
    return std::nullopt;
}

} // namespace

SafeExtractor::SafeExtractor(const std::string& directory)
    : m_directory(directory)
{
    std::error_code error;
    // From UTF-8 explicitly: a narrow path would be read in the ANSI code
    // page on Windows.
    std::filesystem::create_directories(std::filesystem::path(std::u8string(directory.begin(), directory.end())), error);
    m_top = FileDescriptor(disk::openDirectory(directory));
    if (!m_top.valid())
        throw OperationError(describeSystemError(directory, errno));
}

void SafeExtractor::report(const std::string& path, const Obstacle& obstacle)
{
    if (obstacle.refused) {
        ++m_refusals;
        reportProblem(m_directory + ": refused '" + path + "': " + obstacle.reason);
    } else {
        ++m_failures;
        reportProblem(m_directory + ": could not write '" + path + "': " + obstacle.reason);
    }
}

void SafeExtractor::reportSubtree(ZipFolder& folder, const Obstacle& obstacle)
{
    bool anyPart = false;
    walkTree(
        folder, [](ZipFolder&) {},
        [&](ZipPart& part) {
            anyPart = true;
            report(displayPath(part), obstacle);
        });
    if (!anyPart)
        report(displayPath(folder), obstacle);
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::checkName(const std::wstring& name, const Place& place,
                                                                std::string& diskName)
{
    if (std::optional<std::string> unsafe = unsafeNameReason(name, place.depth))
        return Obstacle{*unsafe, true};
    if (!Velk::Serialization::Utf8::fromWide(name, diskName))
        return Obstacle{"the name cannot be written as UTF-8", true};
    // Descriptors would let the tree go deeper, but no one could then reach
    // what is there by its path.
    if (place.inside(diskName).pathBytes >= disk::longestPath()) {
        return Obstacle{"its path would be longer than the " + std::to_string(disk::longestPath() - 1) +
                            " bytes the system lets a path have",
                        true};
    }
    return std::nullopt;
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::enterDirectory(int parent, const std::wstring& name,
                                                                     const Place& place, FileDescriptor& entered,
                                                                     Place& inside)
{
    std::string diskName;
    if (std::optional<Obstacle> obstacle = checkName(name, place, diskName))
        return obstacle;
    if (disk::makeDirectoryAt(parent, diskName) != 0 && errno != EEXIST)
        return Obstacle{describeSystemError("cannot make the directory", errno), false};
    entered = FileDescriptor(disk::openDirectoryAt(parent, diskName));
    if (entered.valid()) {
        inside = place.inside(diskName);
        return std::nullopt;
    }
    const int error = errno;
    if (disk::isSymbolicLinkAt(parent, diskName))
        return Obstacle{kLinkInTheWay, true};
    return Obstacle{describeSystemError("cannot open the directory", error), false};
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::descend(const std::vector<std::wstring>& names,
                                                              FileDescriptor& entered, Place& inside)
{
    const FileDescriptor* at = &m_top;
    FileDescriptor next;
    Place place = topPlace();
    for (const std::wstring& name : names) {
        FileDescriptor child;
        Place childPlace;
        if (std::optional<Obstacle> obstacle = enterDirectory(at->get(), name, place, child, childPlace))
            return obstacle;
        next = std::move(child);
        at = &next;
        place = childPlace;
    }
    entered = FileDescriptor(disk::duplicate(at->get()));
    if (!entered.valid())
        return Obstacle{describeSystemError("cannot open the directory", errno), false};
    inside = place;
    return std::nullopt;
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::writeFile(int directory, const std::wstring& name,
                                                                const Place& place, ZipPart& part)
{
    std::string diskName;
    if (std::optional<Obstacle> obstacle = checkName(name, place, diskName))
        return obstacle;
    // Where the file system ignores case, a second name that differs only
    // in case would overwrite the first entry's file.
    const std::string foldedKey = disk::caseFoldedKey(directory, diskName);
    if (!foldedKey.empty() && !m_claimedFiles.insert(foldedKey).second)
        return Obstacle{"another entry was written to the same file (the file system ignores case)", true};
    FileDescriptor file(disk::createFileAt(directory, diskName));
    if (!file.valid() && errno == EEXIST) {
        if (disk::isSymbolicLinkAt(directory, diskName))
            return Obstacle{kLinkInTheWay, true};
        // Replace an existing file rather than write into it: it may be a
        // hard link to a file elsewhere.
        if (disk::removeFileAt(directory, diskName) != 0)
            return Obstacle{describeSystemError("cannot replace what is there", errno), false};
        file = FileDescriptor(disk::createFileAt(directory, diskName));
    }
    if (!file.valid())
        return Obstacle{describeSystemError("cannot create the file", errno), false};
    bool written = true;
    int error = 0;
    readPartBytes(part, [&](const char* bytes, std::size_t count) {
        if (written && !disk::writeAll(file.get(), bytes, count)) {
            written = false;
            error = errno;
        }
    });
    if (written && file.close() != 0) {
        written = false;
        error = errno;
    }
    if (!written)
        return Obstacle{describeSystemError("cannot write the file", error), false};
    return std::nullopt;
}

void SafeExtractor::writeParts(ZipFolder& folder, int directory, const Place& place)
{
    for (std::uint32_t i = 0; i < folder.parts(); ++i) {
        ZipPart& part = *folder.part(i);
        if (std::optional<Obstacle> obstacle = writeFile(directory, part.getName(), place, part))
            report(displayPath(part), *obstacle);
        else
            ++m_partsWritten;
    }
}

void SafeExtractor::writeContents(ZipFolder& top, FileDescriptor directory, const Place& place)
{
    // One frame for each directory whose child folders are still to come,
    // on the heap: an archive can nest folders far deeper than the call
    // stack could follow. A frame goes, and its directory is closed, as its
    // last child is entered, so a deep chain of folders holds few open.
    struct Frame
    {
        ZipFolder* folder;
        FileDescriptor directory;
        Place place;
        std::uint32_t nextChild;
    };
    std::vector<Frame> stack;
    const auto enter = [&](ZipFolder& folder, FileDescriptor entered, const Place& at) {
        writeParts(folder, entered.get(), at);
        if (folder.folders() > 0)
            stack.push_back(Frame{&folder, std::move(entered), at, 0});
    };
    enter(top, std::move(directory), place);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        ZipFolder& child = *frame.folder->folder(frame.nextChild++);
        const bool lastChild = frame.nextChild == frame.folder->folders();
        FileDescriptor entered;
        Place inside;
        const std::optional<Obstacle> obstacle =
            enterDirectory(frame.directory.get(), child.getName(), frame.place, entered, inside);
        if (lastChild)
            stack.pop_back();
        if (obstacle) {
            reportSubtree(child, *obstacle);
            continue;
        }
        ++m_foldersWritten;
        enter(child, std::move(entered), inside);
    }
}

void SafeExtractor::extractFolder(ZipFolder& folder)
{
    const std::vector<std::wstring> names = namesOf(folder);
    FileDescriptor entered;
    Place inside;
    if (std::optional<Obstacle> obstacle = descend(names, entered, inside)) {
        reportSubtree(folder, *obstacle);
        return;
    }
    if (!names.empty())
        ++m_foldersWritten;
    writeContents(folder, std::move(entered), inside);
}

void SafeExtractor::extractPart(ZipPart& part)
{
    std::vector<std::wstring> names = namesOf(part);
    const std::wstring name = names.back();
    names.pop_back();
    FileDescriptor entered;
    Place inside;
    std::optional<Obstacle> obstacle = descend(names, entered, inside);
    if (!obstacle)
        obstacle = writeFile(entered.get(), name, inside, part);
    if (obstacle)
        report(displayPath(part), *obstacle);
    else
        ++m_partsWritten;
}

} // namespace velkarc
