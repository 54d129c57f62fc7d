// Helpers shared by the reliability tests: opening archives from bytes,
// walking a package tree without recursion, and a description of a tree
// that two packages can be compared by.
#pragma once

#include <Velk/Serialization/ZipPackage.h>

#include "platform/os/Env.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace velk_test {

using Velk::Serialization::ZipFolder;
using Velk::Serialization::ZipPackage;
using Velk::Serialization::ZipPart;

struct PackageDeleter
{
    void operator()(ZipPackage* package) const { ZipPackage::destroy(package); }
};
using PackageHandle = std::unique_ptr<ZipPackage, PackageDeleter>;

// Opens a package from a private copy of `bytes`, through `env`.
PackageHandle openBytes(std::string_view bytes, ZipPackage::EZipStatus& status,
                        Velk::OS::Env& env = Velk::OS::defaultEnv());

// The package saved into memory through `env`; empty, with `status` set,
// when saving fails.
std::string saveBytes(ZipPackage& package, ZipPackage::EZipStatus& status,
                      Velk::OS::Env& env = Velk::OS::defaultEnv());

// Calls `visit` on every folder below and including `root`, parents before
// children, with the folder's path (components joined by '/', UTF-8 bytes
// of the wide names' code points). Iterative: the tree's depth does not
// reach the stack.
void forEachFolder(ZipFolder& root, const std::function<void(ZipFolder&, const std::string&)>& visit);

// Every part of the tree by its path, with its whole content read through
// the part's stream (its position is left at the end).
std::map<std::string, std::string> partContents(ZipFolder& root);

// The paths of every folder, "/" after each, with the part contents:
// equal for two trees of the same shape and content.
std::map<std::string, std::string> treeDescription(ZipFolder& root);

// UTF-8 bytes of a wide name (code points taken as they are).
std::string narrow(const wchar_t* name);

} // namespace velk_test
