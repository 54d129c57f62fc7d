// How the engine tells its caller how far a long operation has come.
#pragma once

#include <cstdint>
#include <functional>

namespace ZipEngine {

// Called on the caller's thread with the file entries done so far and their
// uncompressed bytes. It may raise to stop the operation, which then fails
// with that exception as with any other.
using ZipProgressSink = std::function<void(std::uint64_t entriesDone, std::uint64_t bytesDone)>;

} // namespace ZipEngine
