// Writing to standard output, with write errors turned into OperationError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkarc {

void writeOut(const std::string& text);
void writeOut(const char* bytes, std::size_t count);

// "1 byte", "2 bytes".
std::string countOf(std::uint64_t count, const std::string& singular, const std::string& plural);

} // namespace velkarc
