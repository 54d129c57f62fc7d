#include "tools/velkarc/SafeExtractor.h"

#include "tools/velkarc/DiskCalls.h"
#include "tools/velkarc/EntryDetails.h"
#include "tools/velkarc/Interruption.h"
#include "tools/velkarc/LinkTargetCheck.h"
#include "tools/velkarc/Output.h"
#include "tools/velkarc/PackagePath.h"
#include "tools/velkarc/ToolError.h"
#include "tools/velkarc/TreeWalk.h"
#include "tools/velkarc/Utf8Text.h"
#include "tools/velkarc/WindowsNames.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velkarc {

namespace {

const char* const kLinkInTheWay = "symbolic link in the way (not followed)";
const char* const kSameFileAsAnotherEntry =
    "another entry was written to the same file (the file system ignores case)";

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

} // namespace

SafeExtractor::SafeExtractor(const CatalogView& view, const std::string& directory, const ExtractOptions& options,
                             Progress& progress)
    : m_view(view)
    , m_directory(directory)
    , m_options(options)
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

void SafeExtractor::settle(const ZipPart& part, const std::optional<Obstacle>& obstacle, Outcome outcome)
{
    if (obstacle) {
        report(displayPath(part), *obstacle);
        return;
    }
    if (outcome == Outcome::waiting)
        return;
    m_progress.entryDone();
    if (outcome == Outcome::kept) {
        ++m_partsKept;
        writeItem("kept the existing file " + displayPath(part));
    } else {
        ++m_partsWritten;
        writeItem("extracted " + displayPath(part));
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
                                                                const Place& place, ZipPart& part, Outcome& outcome)
{
    std::string diskName;
    if (std::optional<Obstacle> obstacle = checkName(name, place, diskName))
        return obstacle;
    // Where the file system ignores case, a second name that differs only
    // in case would overwrite the first entry's file.
    const std::string foldedKey = disk::caseFoldedKey(directory, diskName);
    if (!foldedKey.empty() && !m_claimedFiles.insert(foldedKey).second)
        return Obstacle{kSameFileAsAnotherEntry, true};
    if (m_options.symlinks && isSymbolicLinkMode(m_view.entryOf(part)->mode)) {
        ZipFolder* folder = static_cast<ZipFolder*>(part.getParent());
        const auto [at, added] = m_waitingLinksOf.emplace(folder, m_waitingLinks.size());
        if (added)
            m_waitingLinks.push_back(WaitingLinks{folder, {}});
        m_waitingLinks[at->second].links.emplace_back(&part, diskName);
        outcome = Outcome::waiting;
        return std::nullopt;
    }
    bool keep = false;
    if (std::optional<Obstacle> obstacle = checkExisting(directory, diskName, part, keep))
        return obstacle;
    if (keep) {
        m_progress.addBytes(m_view.sizeOf(part));
        outcome = Outcome::kept;
        return std::nullopt;
    }
    return writeData(directory, diskName, part, outcome);
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::checkExisting(int directory, const std::string& diskName,
                                                                    const ZipPart& part, bool& keep) const
{
    disk::PathStatus status;
    if (disk::linkStatusAt(directory, diskName, status) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        return Obstacle{describeSystemError("cannot look at what is there", errno), false};
    }
    if (m_placedFiles.count(status.id) != 0)
        return Obstacle{kSameFileAsAnotherEntry, true};
    if (status.kind == disk::PathKind::link)
        return Obstacle{kLinkInTheWay, true};
    if (status.kind == disk::PathKind::directory)
        return Obstacle{"a directory is in the way", false};
    keep = m_options.existing == ExistingFiles::keep ||
           (m_options.existing == ExistingFiles::replaceOlder &&
            status.modificationTime >= m_view.entryOf(part)->modificationTime);
    return std::nullopt;
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::commit(int directory, StagedEntry& staged,
                                                             const std::string& diskName, Outcome& outcome)
{
    // Kept files are never replaced, not even by one that appeared since
    // they were looked for.
    const bool replace = m_options.existing != ExistingFiles::keep;
    if (staged.commit(diskName, replace) == 0) {
        outcome = Outcome::written;
        disk::PathStatus placed;
        if (disk::linkStatusAt(directory, diskName, placed) == 0 && placed.id != decltype(placed.id){})
            m_placedFiles.insert(placed.id);
        return std::nullopt;
    }
    if (!replace && errno == EEXIST) {
        outcome = Outcome::kept;
        return std::nullopt;
    }
    return Obstacle{describeSystemError("cannot put it in place", errno), false};
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::writeData(int directory, const std::string& diskName,
                                                                ZipPart& part, Outcome& outcome)
{
    // Declared in this order so that the file is closed before the
    // temporary name is removed.
    StagedEntry staged(directory);
    FileDescriptor file(staged.createFile());
    if (!file.valid())
        return Obstacle{describeSystemError("cannot create the file", errno), false};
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
            return written && !interruptRequested();
        },
        fault);
    if (!read)
        stopIfInterrupted(m_view.name());
    if (!written)
        return Obstacle{describeSystemError("cannot write the file", error), false};
    if (!read)
        return Obstacle{fault, false};
    restoreMetadata(file.get(), *m_view.entryOf(part));
    if (file.close() != 0)
        return Obstacle{describeSystemError("cannot write the file", errno), false};
    return commit(directory, staged, diskName, outcome);
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::writeLink(int directory, const std::string& diskName,
                                                                const Place& place, ZipPart& part, Outcome& outcome)
{
    const std::string target = m_view.linkTarget(part);
    if (target.empty())
        return Obstacle{"the symbolic link's target does not read", false};
    if (std::optional<std::string> outside = linkLeavesDirectory(directory, place.depth, target))
        return Obstacle{*outside, true};
    bool keep = false;
    if (std::optional<Obstacle> obstacle = checkExisting(directory, diskName, part, keep))
        return obstacle;
    m_progress.addBytes(m_view.sizeOf(part));
    if (keep) {
        outcome = Outcome::kept;
        return std::nullopt;
    }
    StagedEntry staged(directory);
    if (staged.makeLink(target) != 0)
        return Obstacle{describeSystemError("cannot make the symbolic link", errno), false};
    return commit(directory, staged, diskName, outcome);
}

void SafeExtractor::finishDirectory(const ZipFolder& folder, int directory) const
{
    if (const ZipCatalogEntry* entry = m_view.entryOf(folder))
        restoreMetadata(directory, *entry);
}

void SafeExtractor::finishUnlessLinksWait(ZipFolder& folder, int directory)
{
    const auto waiting = m_waitingLinksOf.find(&folder);
    if (waiting != m_waitingLinksOf.end())
        m_waitingLinks[waiting->second].finishFolder = true;
    else
        finishDirectory(folder, directory);
}

void SafeExtractor::writeParts(ZipFolder& folder, int directory, const Place& place)
{
    for (std::uint32_t i = 0; i < folder.parts(); ++i) {
        ZipPart& part = *folder.part(i);
        Outcome outcome = Outcome::written;
        const std::optional<Obstacle> obstacle = writeFile(directory, part.getName(), place, part, outcome);
        settle(part, obstacle, outcome);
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
            finishUnlessLinksWait(folder, entered.get());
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
            finishUnlessLinksWait(*frame.folder, frame.directory.get());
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
    Outcome outcome = Outcome::written;
    std::optional<Obstacle> obstacle = descend(names, entered, inside);
    if (!obstacle)
        obstacle = writeFile(entered.get(), name, inside, part, outcome);
    settle(part, obstacle, outcome);
}

std::optional<SafeExtractor::Obstacle> SafeExtractor::moveTo(const std::vector<std::wstring>& names, Cursor& cursor)
{
    if (!cursor.at.valid()) {
        cursor = Cursor{FileDescriptor(disk::duplicate(m_top.get())), {}, {topPlace()}};
        if (!cursor.at.valid())
            return Obstacle{describeSystemError("cannot open the directory", errno), false};
    }
    std::size_t shared = 0;
    while (shared < cursor.names.size() && shared < names.size() && cursor.names[shared] == names[shared])
        ++shared;
    // Up to the folder both paths pass through. Every directory below the
    // top was entered without following a link, so its parent on disk is
    // the one it was entered from.
    while (cursor.names.size() > shared) {
        cursor.at = FileDescriptor(disk::openParentDirectory(cursor.at.get()));
        cursor.names.pop_back();
        cursor.places.pop_back();
        // A cursor left without a directory starts from the top next time.
        if (!cursor.at.valid())
            return Obstacle{describeSystemError("cannot open the directory", errno), false};
    }
    while (cursor.names.size() < names.size()) {
        const std::wstring& name = names[cursor.names.size()];
        FileDescriptor entered;
        Place inside;
        const std::optional<Obstacle> obstacle =
            enterDirectory(cursor.at.get(), name, cursor.places.back(), entered, inside);
        if (obstacle)
            return obstacle;
        cursor.at = std::move(entered);
        cursor.names.push_back(name);
        cursor.places.push_back(inside);
    }
    return std::nullopt;
}

void SafeExtractor::makeLinks()
{
    // The folders come in the order of the walk: going from each to the
    // next through the folders between them, rather than down from the top
    // every time, keeps the work in proportion to the tree.
    Cursor cursor;
    for (WaitingLinks& waiting : m_waitingLinks) {
        std::optional<Obstacle> obstacle = moveTo(namesOf(*waiting.folder), cursor);
        if (obstacle) {
            for (const auto& [part, diskName] : waiting.links)
                report(displayPath(*part), *obstacle);
            continue;
        }
        for (const auto& [part, diskName] : waiting.links) {
            Outcome outcome = Outcome::written;
            obstacle = writeLink(cursor.at.get(), diskName, cursor.places.back(), *part, outcome);
            settle(*part, obstacle, outcome);
        }
        if (waiting.finishFolder)
            finishDirectory(*waiting.folder, cursor.at.get());
    }
    m_waitingLinks.clear();
    m_waitingLinksOf.clear();
}

} // namespace velkarc
