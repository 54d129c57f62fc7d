// Helpers for the package tests: packages that destroy themselves, parts
// filled in one call, the entries of a written archive read back through the
// engine, and the files a directory holds.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Velk::OS {
class Env;
}

namespace velk_test {

using Velk::Serialization::ZipPackage;

struct PackageDestroyer
{
    void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
};
using PackagePtr = std::unique_ptr<ZipPackage, PackageDestroyer>;

// A new empty package with `filePath` as its own path.
PackagePtr createPackage(const std::wstring& filePath = std::wstring());

// A new part named `name` in `folder` holding `bytes`, positioned at its end.
Velk::Serialization::ZipPart& addPart(Velk::Serialization::ZipFolder& folder, const wchar_t* name,
                                      std::string_view bytes);

// The package opened from a copy of `bytes`; the copy is gone when this
// returns, so nothing of it may stay in use.
PackagePtr openFromBytes(std::string_view bytes, ZipPackage::EZipStatus& status);
// The same through `env`, which must outlive the package.
PackagePtr openFromBytes(Velk::OS::Env& env, std::string_view bytes, ZipPackage::EZipStatus& status);

// The package saved into memory, as a string; fails the test when saving
// fails.
std::string savedBytes(ZipPackage& package);

// One entry of an archive as the engine reads it back: its name with `\`
// between components (UTF-8), whether it is a directory, and its data.
struct ArchiveEntry
{
    std::string name;
    bool directory = false;
    std::string data;

    bool operator==(const ArchiveEntry&) const = default;
};
std::vector<ArchiveEntry> readArchive(std::string_view archiveBytes);
void PrintTo(const ArchiveEntry& entry, std::ostream* out);

// The names in a directory, sorted.
std::vector<std::string> directoryListing(const std::string& directory);

} // namespace velk_test
