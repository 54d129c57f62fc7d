// The archive "-" on standard input, read whole.
#pragma once

#include <vector>

namespace velkarc {

// All of standard input; an OperationError names a read error.
std::vector<unsigned char> readStandardInput();

} // namespace velkarc
