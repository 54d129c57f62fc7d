// What every environment shares: the copy between files, the gathered write
// of a file without one of its own, the commit of a replacement, broken-down
// local times, temporary names, and memory from the C library.
#include "platform/os/Env.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace Velk::OS {

namespace {

// Bytes copyFrom moves per read and write when it copies through memory.
constexpr std::uint64_t kCopyPieceBytes = std::uint64_t{1} << 20;
// Bytes writeGathered copies together, at most, where it writes run by run.
constexpr std::uint64_t kGatherPieceBytes = std::uint64_t{1} << 20;

} // namespace

std::error_code File::copyFrom(const File& source, std::uint64_t offset, std::uint64_t count)
{
    std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(count, kCopyPieceBytes)));
    while (count > 0) {
        const std::uint64_t length = std::min<std::uint64_t>(count, piece.size());
        std::uint64_t moved = 0;
        if (const std::error_code error = source.readAt(offset, piece.data(), length, moved))
            return error;
        if (moved != length)
            return std::make_error_code(std::errc::io_error); // the source ends early
        if (const std::error_code error = write(piece.data(), length))
            return error;
        offset += length;
        count -= length;
    }
    return {};
}

std::error_code File::writeGathered(const ByteRun* runs, std::size_t count)
{
    // One write per run would be a system call per record: runs smaller
    // than a piece are copied together into pieces first, larger ones
    // written as they are.
    std::vector<unsigned char> piece;
    const auto writePiece = [&] {
        const std::error_code error = piece.empty() ? std::error_code() : write(piece.data(), piece.size());
        piece.clear();
        return error;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const auto* bytes = static_cast<const unsigned char*>(runs[i].data);
        if (piece.size() + runs[i].size > kGatherPieceBytes) {
            if (const std::error_code error = writePiece())
                return error;
        }
        if (runs[i].size >= kGatherPieceBytes) {
            if (const std::error_code error = write(bytes, runs[i].size))
                return error;
            continue;
        }
        if (piece.capacity() == 0)
            piece.reserve(static_cast<std::size_t>(kGatherPieceBytes));
        piece.insert(piece.end(), bytes, bytes + runs[i].size);
    }
    return writePiece();
}

LocalTime localTimeOf(const std::tm& parts)
{
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

std::tm brokenDownTimeOf(const LocalTime& local)
{
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    parts.tm_isdst = -1;
    return parts;
}

std::string temporaryNameBeside(const std::string& target, std::size_t separator)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::string directory = separator == std::string::npos ? std::string() : target.substr(0, separator + 1);
    const std::string base = separator == std::string::npos ? target : target.substr(separator + 1);
    std::string suffix;
    for (int i = 0; i < 8; ++i)
        suffix.push_back(alphabet[random() % (sizeof alphabet - 1)]);
    return directory + "." + base + "." + suffix + ".tmp";
}

const char* commitStepName(CommitStep step)
{
    switch (step) {
    case CommitStep::sync:
        return "sync the temporary file";
    case CommitStep::permissions:
        return "set the temporary file's permissions";
    case CommitStep::close:
        return "close the temporary file";
    case CommitStep::rename:
        return "rename over the target";
    case CommitStep::folderSync:
        break;
    }
    return "sync the folder";
}

std::error_code Replacement::commit(std::string& failedPath, CommitStep& failedStep)
{
    // Room for every path it may give, so that giving one allocates nothing.
    failedPath.reserve(std::max({temporaryPath().size(), targetPath().size(), folderPath().size()}));
    failedPath = temporaryPath();
    failedStep = CommitStep::sync;
    if (const std::error_code error = file().sync())
        return error;
    failedStep = CommitStep::permissions;
    if (const std::error_code error = applyPermissions())
        return error;
    failedStep = CommitStep::close;
    if (const std::error_code error = file().close())
        return error;
    failedStep = CommitStep::rename;
    if (const std::error_code error = renameOverTarget()) {
        failedPath = targetPath();
        return error;
    }
    failedStep = CommitStep::folderSync;
    if (const std::error_code error = syncFolder()) {
        failedPath = folderPath();
        return error;
    }
    return {};
}

void* Env::allocate(std::size_t size)
{
    return std::malloc(size);
}

void* Env::reallocate(void* block, std::size_t size)
{
    return std::realloc(block, size);
}

void Env::release(void* block)
{
    std::free(block);
}

} // namespace Velk::OS
