#include <ZipEngine/ZipException.h>

#include <utility>

CZipException::CZipException(ECause cause, std::string message)
    : m_cause(cause), m_message(std::move(message))
{
}

// Defined out of line so that the type information and vtable are emitted
// once, in the library, for hosts to catch across its boundary.
CZipException::~CZipException() = default;

const char* CZipException::what() const noexcept
{
    return m_message.c_str();
}
