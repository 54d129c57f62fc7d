// The archive engine's exception: the one failure type that can reach hosts.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <exception>
#include <string>

class VELK_ARCHIVE_API CZipException : public std::exception
{
public:
    // Why the engine failed. The library never inspects it; it is there for
    // whoever debugs a failure.
    enum ECause
    {
        eGeneric = 0,
        eBadArchive,      // the bytes are not a well-formed archive
        eUnsupported,     // encryption, multi-disk, an unknown method
        eBadCrc,          // data does not match its CRC-32
        eBadSize,         // data does not match its declared size
        eFileError,       // a disk file could not be opened, read or written
        eMemoryFileError, // an in-memory file refused the request
        eTooLarge,        // a size or count beyond what can be handled
        eInvalidArgument  // a request the engine cannot carry out
    };

    CZipException(ECause cause, std::string message);
    ~CZipException() override;

    CZipException(const CZipException&) = default;
    CZipException& operator=(const CZipException&) = default;

    ECause GetCause() const noexcept { return m_cause; }
    const char* what() const noexcept override;

private:
    ECause m_cause;
    std::string m_message;
};
