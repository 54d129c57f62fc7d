// Joining raw DEFLATE streams deflated one by one into one stream. A
// stream that another follows must not end with a final block, and must
// end on a byte boundary: its final block is made an ordinary one and is
// followed by an empty stored block (three header bits, zero bits up to
// the byte's end, LEN 0x0000, NLEN 0xFFFF), as a sync flush of zlib ends.
// The streams so ended and the last one unchanged, one after another, are
// one valid stream that decodes to the inputs one after another, provided
// that no stream refers to data before its own start (each was deflated
// without a dictionary).
#pragma once

#include <cstddef>

namespace ZipEngine {

// The most bytes that continueDeflateStream() adds to a stream.
constexpr std::size_t kStreamContinuationBytes = 5;

// Makes the raw DEFLATE stream of `size` bytes at `stream` one that another
// can follow, as above; `stream` has room for kStreamContinuationBytes
// more bytes. Gives the stream's new size. Raises when the bytes are not
// a stream that isStrictDeflateStream() accepts, or when bytes follow its
// end.
std::size_t continueDeflateStream(unsigned char* stream, std::size_t size);

} // namespace ZipEngine
