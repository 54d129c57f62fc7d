// The limit on what open() allocates for the entries' declared sizes, and
// the check of an archive's entries against it, shared by load() and
// findFault().
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CZipArchive;
class CZipFileHeader;

namespace Velk::OS {
class Env;
}

namespace Velk::Serialization {

// The limit ZipPackage::declaredSizeLimit gives, with the physical memory
// `env` tells for its default.
std::uint64_t declaredSizeLimitIn(Velk::OS::Env& env);

// "entry 'a/b.txt'": the entry as findFault() names it, '/' between its
// folder names.
std::string entryFaultName(const CZipFileHeader& header);

// Why the file entries of `archive` may not be loaded: the first whose
// declared size takes their running total past the current limit (that of
// the archive's environment), with its size and the limit; none when the
// total stays within it.
std::optional<std::string> declaredSizeFault(CZipArchive& archive);

} // namespace Velk::Serialization
