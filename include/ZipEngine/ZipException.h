// The archive engine's exception: the one failure type that can reach hosts.
#pragma once

#include <Velk/Serialization/VelkArchiveExport.h>

#include <exception>
#include <string>

/// The exception that the archive engine throws. The library catches it
/// almost everywhere; it reaches a host only from the few operations whose
/// comments say so (such as ZipPart::readFromFile on a file that does not
/// open). It is exported with its type information, so a host catches it by
/// type, or as a std::exception.
class VELK_ARCHIVE_API CZipException : public std::exception
{
public:
    /// Why the engine failed. The library never inspects it; it is there for
    /// whoever debugs a failure.
    enum ECause
    {
        eGeneric = 0,     ///< none of the causes below
        eBadArchive,      ///< the bytes are not a well-formed archive
        eUnsupported,     ///< encryption, multi-disk, an unknown method
        eBadCrc,          ///< data does not match its CRC-32
        eBadSize,         ///< data does not match its declared size
        eFileError,       ///< a disk file could not be opened, read or written
        eMemoryFileError, ///< an in-memory file refused the request
        eTooLarge,        ///< a size or count beyond what can be handled
        eInvalidArgument  ///< a request the engine cannot carry out
    };

    /// An exception of `cause` whose what() gives `message`.
    CZipException(ECause cause, std::string message);
    ~CZipException() override;

    /// Copies the cause and the message.
    CZipException(const CZipException&) = default;
    /// Copies the cause and the message.
    CZipException& operator=(const CZipException&) = default;

    /// Why the engine failed.
    ECause GetCause() const noexcept { return m_cause; }
    /// What failed, in words (UTF-8), such as the path of a file that did
    /// not open and the system's reason.
    const char* what() const noexcept override;

private:
    ECause m_cause;
    std::string m_message;
};
