// The engine's one way to fail: every failure is a CZipException.
#pragma once

#include <ZipEngine/ZipException.h>

#include <string>
#include <utility>

namespace ZipEngine {

[[noreturn]] inline void raise(CZipException::ECause cause, std::string message)
{
    throw CZipException(cause, std::move(message));
}

} // namespace ZipEngine
