/*
 * Does disk input and output through one pointer, m_file, which refers either to the file opened
 * here or to one owned by the caller. Operations that need the file fetch it through requireOpen,
 * which raises once the pointer is null, and pass the resulting error code to requireSuccess with
 * the action and the path. Sizes and positions come back through reference arguments, so they are
 * used only after that check. Close clears the pointer but keeps the path, so later messages can
 * still name the file.
 */
#include "engine/facade/ZipFile.h"

#include "engine/core/ZipRaise.h"
#include "engine/core/ZipSystemFailure.h"
#include "platform/os/Env.h"
#include "platform/os/VelkOS.h"

#include <utility>

namespace {

Velk::OS::FileAccess accessFor(unsigned int openFlags)
{
    // Tested first, so it wins when modeWrite is set too. modeRead is 0 and has no bit to test,
    // which makes reading the fallback: 0x1000 alone creates a file but opens it for reading.
    if (openFlags & CZipFile::modeReadWrite)
        return Velk::OS::FileAccess::readWrite;
    return (openFlags & CZipFile::modeWrite) ? Velk::OS::FileAccess::write : Velk::OS::FileAccess::read;
}

Velk::OS::FileCreation creationFor(unsigned int openFlags)
{
    // Exclusive creation wins over modeCreate: 0x5000 carries both bits and must not empty an
    // existing file.
    if (openFlags & CZipFile::modeCreateExclusive)
        return Velk::OS::FileCreation::createExclusive;
    return (openFlags & CZipFile::modeCreate) ? Velk::OS::FileCreation::createOrTruncate
                                              : Velk::OS::FileCreation::existing;
}

} // namespace

using ZipEngine::requireSuccess;

CZipFile::CZipFile(Velk::OS::Env& env, const wchar_t* path, unsigned int openFlags) : m_env(env)
{
    open(path, openFlags);
}

// m_ownedFile stays null here, which is how Close knows not to close the caller's file.
CZipFile::CZipFile(Velk::OS::Env& env, Velk::OS::File& file, std::string path)
    : m_env(env), m_file(&file), m_path(std::move(path))
{
}

CZipFile::~CZipFile() = default; // an owned file closes quietly

void CZipFile::open(const wchar_t* path, unsigned int openFlags)
{
    m_path = Velk::OS::toUtf8(path ? path : L"");
    // m_path is set before this so that a failed open can name it; m_file is set only after
    // success.
    requireSuccess(m_env.openFile(m_path, accessFor(openFlags), creationFor(openFlags), m_ownedFile), "open", m_path);
    m_file = m_ownedFile.get();
}

void CZipFile::Close()
{
    // Cleared before closing, so the object counts as closed even if the close below raises. A
    // second Close then finds nothing to do.
    m_file = nullptr;
    if (std::unique_ptr<Velk::OS::File> file = std::move(m_ownedFile))
        requireSuccess(file->close(), "close", m_path);
}

Velk::OS::File& CZipFile::requireOpen() const
{
    if (m_file == nullptr)
        ZipEngine::raise(CZipException::eFileError, m_path + ": not open");
    return *m_file;
}

std::uint64_t CZipFile::Read(void* buffer, std::uint64_t count)
{
    std::uint64_t moved = 0;
    requireSuccess(requireOpen().read(buffer, count, moved), "read", m_path);
    return moved;
}

void CZipFile::ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const
{
    std::uint64_t moved = 0;
    requireSuccess(requireOpen().readAt(offset, buffer, count, moved), "read", m_path);
    // A short read is an error here, unlike in Read, which returns the count moved: 60 bytes out
    // of 100 asked for raises.
    if (moved != count)
        ZipEngine::raise(CZipException::eFileError, m_path + ": unexpected end of file");
}

void CZipFile::CopyFrom(const CZipAbstractFile& source, std::uint64_t offset, std::uint64_t count)
{
    // Only a source that is itself a CZipFile has a system file to copy from; others, such as a
    // memory file, take the base class's route.
    const auto* disk = dynamic_cast<const CZipFile*>(&source);
    if (disk == nullptr) {
        CZipAbstractFile::CopyFrom(source, offset, count);
        return;
    }
    const std::error_code error = requireOpen().copyFrom(disk->requireOpen(), offset, count);
    // The error may be the source's or this file's: the message names both.
    requireSuccess(error, "copy", disk->m_path + " -> " + m_path);
}

void CZipFile::Write(const void* buffer, std::uint64_t count)
{
    requireSuccess(requireOpen().write(buffer, count), "write", m_path);
}

void CZipFile::WriteGathered(const Velk::OS::ByteRun* runs, std::size_t count)
{
    requireSuccess(requireOpen().writeGathered(runs, count), "write", m_path);
}

std::uint64_t CZipFile::Seek(std::int64_t offset, int origin)
{
    Velk::OS::SeekOrigin from = Velk::OS::SeekOrigin::begin;
    switch (origin) {
    case begin:
        from = Velk::OS::SeekOrigin::begin;
        break;
    case current:
        from = Velk::OS::SeekOrigin::current;
        break;
    case end:
        from = Velk::OS::SeekOrigin::end;
        break;
    // Rejected before requireOpen, so an unknown origin is reported as such even when the file is
    // closed.
    default:
        ZipEngine::raise(CZipException::eInvalidArgument, m_path + ": unknown seek origin");
    }
    std::uint64_t position = 0;
    requireSuccess(requireOpen().seek(offset, from, position), "seek", m_path);
    return position;
}

std::uint64_t CZipFile::GetPosition() const
{
    std::uint64_t position = 0;
    requireSuccess(requireOpen().position(position), "seek", m_path);
    return position;
}

std::uint64_t CZipFile::GetLength() const
{
    std::uint64_t length = 0;
    requireSuccess(requireOpen().size(length), "get the size of", m_path);
    return length;
}

void CZipFile::SetLength(std::uint64_t length)
{
    requireSuccess(requireOpen().truncate(length), "set the size of", m_path);
}

void CZipFile::Flush()
{
    // Writes go straight to the system; there is no buffer of our own.
}
