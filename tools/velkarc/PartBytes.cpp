/*
 * Reads a part from its start through one reused buffer of kChunkSize bytes, and copies one part
 * to another by handing those chunks to the target.
 */
#include "tools/velkarc/PartBytes.h"

#include <vector>

namespace velkarc {

namespace {

constexpr unsigned int kChunkSize = 1u << 20;

} // namespace

void readPartBytes(ZipPart& part, const std::function<void(const char* bytes, std::size_t count)>& sink)
{
    std::vector<char> chunk(kChunkSize);
    part.seek(0, Sarn::IBinaryStreamBase::eSeekBegin);
    while (!part.eof()) {
        unsigned int length = kChunkSize;
        const std::uint32_t read = part.readByteArray(chunk.data(), length);
        // A read of nothing ends the loop even when eof() is not yet true, so it cannot spin.
        if (read == 0)
            break;
        sink(chunk.data(), read);
    }
}

bool copyPartBytes(ZipPart& source, ZipPart& target)
{
    bool written = true;
    // The sink cannot stop the reading: after a refused chunk the rest is still read, but not
    // written.
    readPartBytes(source, [&](const char* bytes, std::size_t count) {
        if (written && target.writeByteArray(bytes, static_cast<std::uint32_t>(count)) != count)
            written = false;
    });
    return written;
}

} // namespace velkarc
