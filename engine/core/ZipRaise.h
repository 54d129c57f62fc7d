// The engine's one way to fail: every failure is a CZipException.
#pragma once

#include <ZipEngine/ZipException.h>

#include <string>
#include <system_error>
#include <utility>

namespace ZipEngine {

[[noreturn]] inline void raise(CZipException::ECause cause, std::string message)
{
    throw CZipException(cause, std::move(message));
}

// Raises eFileError naming `path` with the system's message when `error` is
// set.
inline void requireSuccess(std::error_code error, const std::string& path)
{
    if (error)
        raise(CZipException::eFileError, path + ": " + error.message());
}

} // namespace ZipEngine
