#include "StandardInput.h"

#include "ToolError.h"

#include <cerrno>
#include <cstdio>

namespace velkarc {

std::vector<unsigned char> readStandardInput()
{
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    for (;;) {
        const std::size_t read = std::fread(chunk, 1, sizeof chunk, stdin);
        bytes.insert(bytes.end(), chunk, chunk + read);
        if (read < sizeof chunk)
            break;
    }
    if (std::ferror(stdin))
        throw OperationError(describeSystemError("standard input", errno));
    if (bytes.empty())
        throw OperationError("standard input: empty, not an archive");
    return bytes;
}

} // namespace velkarc
