// Why an archive cannot be opened: read with the archive engine on its own,
// entry by entry, so that the failing entry and the cause can be named.
#pragma once

#include <optional>
#include <string>

namespace velkarc {

// The first fault found in the archive at `path`: the archive's own (such as
// "not a ZIP archive") or an entry's ("entry 'a/b.txt': CRC-32 mismatch"). Null
// when every entry reads.
std::optional<std::string> findArchiveFault(const std::wstring& path);

} // namespace velkarc
