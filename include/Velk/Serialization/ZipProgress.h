// Our addition: how far an open or a save has come, for a host that shows
// progress or lets its user cancel. ZipPackage's open() and save overloads
// that take a ZipProgressCallback report through it.
#pragma once

#include <cstdint>
#include <functional>

namespace Velk::Serialization {

/// Our addition: counts of the parts (file entries) and of their uncompressed
/// bytes: done so far and in all. Folders are not counted; they cost next to
/// nothing.
struct ZipProgress
{
    std::uint64_t entriesDone = 0;  ///< parts read or written so far
    std::uint64_t entriesTotal = 0; ///< parts in all
    std::uint64_t bytesDone = 0;    ///< their uncompressed bytes so far
    std::uint64_t bytesTotal = 0;   ///< their uncompressed bytes in all
};

/// Our addition: called on the thread that opens or saves: once before the
/// work starts, then as parts are done (one by one, or batch by batch when
/// the codec threads work side by side), and within a part of 16 MiB or
/// more every few MiB of it. Returning false cancels the
/// operation, which then fails as any failed open or save does: a cancelled
/// open gives no package, a cancelled save leaves the target file as it was.
using ZipProgressCallback = std::function<bool(const ZipProgress& progress)>;

} // namespace Velk::Serialization
