#include "SafeExtractor.h"

#include "Output.h"
#include "PackagePath.h"
#include "EntryDetails.h"
#include "ToolError.h"
#include "TreeWalk.h"
#include "Utf8Text.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace velkarc {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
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
    return std::nullopt;
}

bool isSymbolicLink(int directory, const char* name)
{
    struct stat info;
    return ::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

bool writeAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// The permission bits an extracted file or directory gets: never
// set-user-ID, set-group-ID or sticky.
constexpr std::uint32_t kRestoredPermissions = 0777;

struct timespec modificationTimeOf(const ZipCatalogEntry& entry)
{
    return {static_cast<time_t>(entry.modificationTime), 0};
}

// Gives the file or directory `fd` the entry's time and permissions; a mode
// of 0 says the entry records none, and a link's (0777) is not a file's.
void restoreMetadata(int fd, const ZipCatalogEntry& entry)
{
    if (entry.mode != 0 && !isSymbolicLinkMode(entry.mode))
        ::fchmod(fd, entry.mode & kRestoredPermissions);
    const struct timespec times[2] = {{0, UTIME_OMIT}, modificationTimeOf(entry)};
    ::futimens(fd, times);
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
    std::filesystem::create_directories(directory, error);
    m_top = FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    if (place.inside(diskName).pathBytes >= PATH_MAX) {
        return Obstacle{"its path would be longer than the " + std::to_string(PATH_MAX - 1) +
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
    if (::mkdirat(parent, diskName.c_str(), 0755) != 0 && errno != EEXIST)
        return Obstacle{describeSystemError("cannot make the directory", errno), false};
    entered = FileDescriptor(::openat(parent, diskName.c_str(), kDirectoryFlags));
    if (entered.valid()) {
        inside = place.inside(diskName);
        return std::nullopt;
    }
    const int error = errno;
    if (isSymbolicLink(parent, diskName.c_str()))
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
    entered = FileDescriptor(::dup(at->get()));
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
    if (m_symlinks && isSymbolicLinkMode(m_view.entryOf(part)->mode))
        return writeLink(directory, diskName, place, part);
    FileDescriptor file(::openat(directory, diskName.c_str(), kNewFileFlags, 0644));
    if (!file.valid() && errno == EEXIST) {
        if (isSymbolicLink(directory, diskName.c_str()))
            return Obstacle{kLinkInTheWay, true};
        // Replace an existing file rather than write into it: it may be a
        // hard link to a file elsewhere.
        if (::unlinkat(directory, diskName.c_str(), 0) != 0)
            return Obstacle{describeSystemError("cannot replace what is there", errno), false};
        file = FileDescriptor(::openat(directory, diskName.c_str(), kNewFileFlags, 0644));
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
            if (!writeAll(file.get(), reinterpret_cast<const char*>(bytes), count)) {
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
    // What was written of an entry that failed is no copy of it.
    ::unlinkat(directory, diskName.c_str(), 0);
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
    int made = ::symlinkat(target.c_str(), directory, diskName.c_str());
    if (made != 0 && errno == EEXIST) {
        struct stat info;
        if (::fstatat(directory, diskName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            return Obstacle{"a directory is in the way", false};
        if (::unlinkat(directory, diskName.c_str(), 0) != 0)
            return Obstacle{describeSystemError("cannot replace what is there", errno), false};
        made = ::symlinkat(target.c_str(), directory, diskName.c_str());
    }
    if (made != 0)
        return Obstacle{describeSystemError("cannot make the symbolic link", errno), false};
    const struct timespec times[2] = {{0, UTIME_OMIT}, modificationTimeOf(*m_view.entryOf(part))};
    ::utimensat(directory, diskName.c_str(), times, AT_SYMLINK_NOFOLLOW);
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
