// Deflating one large entry in fixed pieces: each piece of 1 MiB is
// deflated by itself with libdeflate, as a stream of its own, and every
// one but the last is then ended so that the next can follow (its final
// block made an ordinary one, then an empty stored block that brings the
// output to a byte boundary, as zlib's sync flush ends).
// The pieces' outputs, one after another, are one valid raw DEFLATE stream,
// the same bytes whichever thread deflated which piece, so the archive does
// not depend on the number of threads. Pieces go to the codec threads side
// by side, and between the pieces it deflates itself the caller hears how
// far the work has come, so that a progress sink can stop it long before
// the entry ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ZipEngine {

// Entries of at least this many bytes are deflated, and inflated when a
// package opens, in pieces; smaller ones in one call to libdeflate.
constexpr std::uint64_t kPiecedEntryBytes = 16u << 20;

// The pieces' size: fixed, so that the output is the same on every
// thread count. No piece refers to the data before it, which costs a
// little of the ratio at every piece's start: on text, 0.3 % more output
// than one stream's at 1 MiB, 1.1 % at 256 KiB, 0.07 % at 4 MiB. Larger
// pieces would make a cancel wait longer and hold more memory (a batch of
// pieces per thread).
constexpr std::size_t kDeflatePieceBytes = 1u << 20;

struct PiecedDeflateResult
{
    std::uint32_t crc = 0;
    // Bytes written to the output, or 0 when the deflated form is not
    // smaller than the input.
    std::size_t deflatedSize = 0;
};

// Deflates the `size` bytes at `data` at `level` (libdeflate's levels)
// into `out`, which has
// room for `size` - 1 bytes, on up to `threads` threads, the caller's
// included, and gives the CRC-32 of the input. Calls progress(bytesDone)
// on the caller after each piece it deflates and after each batch, with
// the input bytes done so far, never fewer than before; what it raises
// ends the work once the pieces under way are done, and leaves this
// function. Once the
// output no longer fits, the remaining pieces are only summed for the
// CRC-32.
PiecedDeflateResult deflateInPieces(const unsigned char* data, std::uint64_t size, int level, unsigned threads,
                                    unsigned char* out, const std::function<void(std::uint64_t bytesDone)>& progress);

} // namespace ZipEngine
