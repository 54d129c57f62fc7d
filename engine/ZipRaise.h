// The engine's one way of failing: raising CZipException.
#pragma once

#include <ZipEngine/ZipException.h>

#include <string>

namespace ZipEngine {

[[noreturn]] void raise(CZipException::ECause cause, std::string message);

} // namespace ZipEngine
