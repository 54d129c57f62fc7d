// The entries of an archive as its central directory lists them, read here
// without the library, for checking what velkarc wrote where Info-ZIP's
// unzip cannot be started (the Windows build under Wine).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkarc_test {

struct StoredEntry
{
    std::string name; // as stored, UTF-8
    std::optional<std::string> data; // the uncompressed bytes; none for a method other than stored and deflate
};

// The entries of the archive at `path`, in central directory order; empty
// when it has no end record or its records are cut short.
std::vector<StoredEntry> storedEntries(const std::string& path);

} // namespace velkarc_test
