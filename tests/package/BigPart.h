// The large part of the package tests of parts deflated and inflated in
// pieces: its content, a package holding it, and its compressed bytes in
// a saved archive.
#pragma once

#include "tests/package/PackageHelpers.h"

#include <cstddef>
#include <string>

namespace velk_test {

// Above the size from which parts go in pieces (16 MiB), with pieces of
// 1 MiB for deflating and 4 MiB for inflating.
constexpr std::size_t kBigBytes = (24u << 20) + 12345;

// Noise and text in turns of 64 KiB: it deflates to about half, so the
// part is deflated, at a cost a test can afford.
std::string compressibleContent();

// A package of one small part and the big one, data/big.bin, whose content
// is `content`.
PackagePtr bigPackage(const std::string& content);

// The package saved into memory with `threads` codec threads
// (VELKARCHIVE_THREADS, removed again afterwards).
std::string savedWithThreads(const char* threads, ZipPackage& package);

// The big part's compressed bytes in `archive`: what follows its local
// header (the entries' times are the times of the saves, which may differ).
std::string bigPartData(const std::string& archive);

} // namespace velk_test
