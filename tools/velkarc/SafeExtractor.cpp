#include "SafeExtractor.h"

#include "DiskCalls.h"
#include "EntryDetails.h"
#include "Output.h"
#include "PackagePath.h"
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

// The permission bits an extracted file or directory gets: never
// set-user-ID, set-group-ID or sticky.
constexpr std::uint32_t kRestoredPermissions = 0777;

// Gives the file or directory `fd` the entry's time and permissions; a mode
// of 0 says the entry records none, and a link's (0777) is not a file's.
void restoreMetadata(int fd, const ZipCatalogEntry& entry)
{
    const bool permissions = entry.mode != 0 && !isSymbolicLinkMode(entry.mode);
    disk::restoreTimeAndPermissions(fd, entry.modificationTime, permissions, entry.mode & kRestoredPermissions);
}

// Whether a link at depth `depth` below the user's directory pointing to
// `target` resolves inside it: a relative target whose '..' names never
// climb above the user's directory.
bool staysInside(const std::string& target, std::size_t depth)
{
    if (target.empty() || target.front() == '/')
        return false;
    std::size_t level = depth;
    std::size_t from = 0;
    while (from <= target.size()) {
        std::size_t slash = target.find('/', from);
        if (slash == std::string::npos)
            slash = target.size();
        const std::string_view name(target.data() + from, slash - from);
        if (name == "..") {
            if (level == 0)
                return false;
            --level;
        } else if (!name.empty() && name != ".") {
            ++level;
        }
        from = slash + 1;
    }
    return true;
}

} // namespace

SafeExtractor::SafeExtractor(const CatalogView& view, const std::string& directory, bool symlinks,
                             Progress& progress)
    : m_view(view)
    , m_directory(directory)
    , m_symlinks(symlinks)
    , m_progress(progress)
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

void SafeExtractor::written(const ZipPart& part)
{
    ++m_partsWritten;
    m_progress.entryDone();
    writeItem("extracted " + displayPath(part));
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
    if (m_symlinks && isSymbolicLinkMode(m_view.entryOf(part)->mode))
        return writeLink(directory, diskName, place, part);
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
    return writeData(directory, diskName, std::move(file), part);
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::writeData(int directory, const std::string& diskName,
                                                                FileDescriptor file, ZipPart& part)
{
    bool written = true;
    int error = 0;
    std::string fault;
    const bool read = m_view.read(
        part,
        [&](const unsigned char* bytes, std::size_t count) {
            m_progress.addBytes(count);
            if (!disk::writeAll(file.get(), reinterpret_cast<const char*>(bytes), count)) {
                written = false;
                error = errno;
            }
            return written;
        },
        fault);
    if (written && read)
        restoreMetadata(file.get(), *m_view.entryOf(part));
    if (written && read && file.close() != 0) {
        written = false;
        error = errno;
    }
    if (written && read)
        return std::nullopt;
    // What was written of an entry that failed is no copy of it. (Closed
    // first: Windows removes no file that is open.)
    if (file.valid())
        file.close();
    disk::removeFileAt(directory, diskName);
    if (!written)
        return Obstacle{describeSystemError("cannot write the file", error), false};
    return Obstacle{fault, false};
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::writeLink(int directory, const std::string& diskName,
                                                                const Place& place, ZipPart& part)
{
    const std::string target = m_view.linkTarget(part);
    if (target.empty())
        return Obstacle{"the symbolic link's target does not read", false};
    if (!staysInside(target, place.depth))
        return Obstacle{"symbolic link to '" + printable(std::string_view(target)) + "', outside the directory", true};
    int made = disk::makeSymbolicLinkAt(directory, target, diskName);
    if (made != 0 && errno == EEXIST) {
        // What is there goes, as a file would be replaced; a directory
        // stays and is named.
        if (disk::removeFileAt(directory, diskName) != 0)
            return Obstacle{describeSystemError("cannot replace what is there", errno), false};
        made = disk::makeSymbolicLinkAt(directory, target, diskName);
    }
    if (made != 0)
        return Obstacle{describeSystemError("cannot make the symbolic link", errno), false};
    m_progress.addBytes(m_view.sizeOf(part));
    return std::nullopt;
}

void SafeExtractor::finishDirectory(const ZipFolder& folder, int directory) const
{
    if (const ZipCatalogEntry* entry = m_view.entryOf(folder))
        restoreMetadata(directory, *entry);
}

void SafeExtractor::writeParts(ZipFolder& folder, int directory, const Place& place)
{
    for (std::uint32_t i = 0; i < folder.parts(); ++i) {
        ZipPart& part = *folder.part(i);
        if (std::optional<Obstacle> obstacle = writeFile(directory, part.getName(), place, part))
            report(displayPath(part), *obstacle);
        else
            written(part);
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
        else
            finishDirectory(folder, entered.get());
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
        // Every name in the directory is made once its last folder is.
        if (lastChild) {
            finishDirectory(*frame.folder, frame.directory.get());
            stack.pop_back();
        }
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
        written(part);
}

} // namespace velkarc
