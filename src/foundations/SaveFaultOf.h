// The cause of a failed save or commit, as ZipSaveFault tells it to the
// host, from what the engine raised.
#pragma once

#include <Velk/Serialization/ZipSaveFault.h>

#include <string>

class CZipException;

namespace Velk::Serialization {

// The fault of a save to `path` (UTF-8; empty for memory or a sink) that
// failed with `error`: the system's step, path and words when the system
// refused a step, else the engine's words as a failure of the library's own.
ZipSaveFault saveFaultOf(const CZipException& error, const std::string& path);

// A failure of the library's own in a save to `path`, in `message`'s words.
ZipSaveFault libraryFault(std::string path, std::string message);

} // namespace Velk::Serialization
