// A disk file. Paths are wide strings, converted to UTF-8 for the system.
// Reads and writes move the whole amount, retrying short and interrupted
// calls; lengths and offsets are 64-bit.
#pragma once

#include "ZipAbstractFile.h"

#include <cstdint>
#include <string>

class CZipFile : public CZipAbstractFile
{
public:
    enum EOpenFlags : unsigned int
    {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000, // create, emptying an existing file
        modeNoTruncate = 0x2000,
        // Create a new file readable and writable by its owner only; fails
        // when the path exists.
        modeCreateExclusive = 0x4000
    };

    CZipFile();
    // Opens at once; raises CZipException when that fails.
    CZipFile(const wchar_t* path, unsigned int openFlags);
    ~CZipFile() override;

    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    // Opens `path`; on failure raises when `throwOnFailure`, else gives false.
    bool Open(const wchar_t* path, unsigned int openFlags, bool throwOnFailure);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    // Writes buffered data through to the disk (fsync).
    void Sync();
    const std::string& GetPath() const { return m_path; }
    // The system's descriptor, -1 when closed.
    int GetHandle() const { return m_fd; }

    // For tests: the write call that comes `writesBefore` calls from now (0:
    // the next one), on any CZipFile, raises CZipException(eInjectedFault)
    // without writing. Disarmed by default and after it has fired.
    static void ArmWriteFailure(std::uint64_t writesBefore);
    static void DisarmWriteFailure();

    std::uint64_t Read(void* buffer, std::uint64_t count) override;
    void Write(const void* buffer, std::uint64_t count) override;
    std::uint64_t Seek(std::int64_t offset, int origin) override;
    std::uint64_t GetPosition() const override;
    std::uint64_t GetLength() const override;
    void SetLength(std::uint64_t length) override;
    void Flush() override;
    void ReadAt(std::uint64_t offset, void* buffer, std::uint64_t count) const override;

private:
    int m_fd = -1;
    std::string m_path; // UTF-8, for messages
};
