// A disk file, through the environment it is made with (Env.h), which must
// outlive it. Paths are wide strings, converted to UTF-8 for the system.
// Reads and writes move the whole amount; lengths and offsets are 64-bit.
// Failures raise ZipEngine::SystemFailure (a CZipException of eFileError)
// with what was done, the path and the system's error.
#pragma once

#include "engine/core/ZipSystemFailure.h"
#include "engine/facade/ZipAbstractFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Velk::OS {
class Env;
class File;
} // namespace Velk::OS

class CZipFile : public CZipAbstractFile
{
public:
    enum EOpenFlags : unsigned int
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000, // create, emptying an existing file
        // Create a new file readable and writable by its owner only; fails
        // when the path exists.
        modeCreateExclusive = 0x4000
    };

    // Opens at once through `env`; raises CZipException when that fails.
    CZipFile(Velk::OS::Env& env, const wchar_t* path, unsigned int openFlags);
    // Over `file`, open and owned elsewhere; it must outlive this object,
    // which never closes it. `path` (UTF-8) names it in messages.
    CZipFile(Velk::OS::Env& env, Velk::OS::File& file, std::string path);
    ~CZipFile() override;

    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Closes a file this object opened; over a file owned elsewhere it only
    // lets go of it.
    void Close();

    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    void Write(const void* buffer, std::uint64_t count) override;
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetPosition() const override;
    std::uint64_t GetLength() const override;
    void SetLength(std::uint64_t length) override;
    void Flush() override;
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override;
    // From another disk file, the environment copies (see File::copyFrom).
    void CopyFrom(const CZipAbstractFile& source, std::uint64_t offset, std::uint64_t count) override;
    void WriteGathered(const Velk::OS::ByteRun* runs, std::size_t count) override;

private:
    // Opens `path`; raises when that fails.
    void open(const wchar_t* path, unsigned int openFlags);
    // The open file; raises when there is none.
    Velk::OS::File& requireOpen() const;

    Velk::OS::Env& m_env;

    std::unique_ptr<Velk::OS::File> m_ownedFile;
    Velk::OS::File* m_file = nullptr; // m_ownedFile's, or one owned elsewhere
    std::string m_path;               // UTF-8, for messages
};
