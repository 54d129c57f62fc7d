// The strict check of a raw DEFLATE stream that the whole-entry inflater
// (libdeflate) has decoded. libdeflate takes some streams that zlib, and
// with it the catalog's streaming inflater and the other common readers,
// refuse: the length codes 286 and 287 and the distance codes 30 and 31 of
// fixed-Huffman blocks, dynamic blocks declaring more codes than those,
// codes that their lengths leave incomplete, and bits read past the end of
// the data. Holding every stream to zlib's rules as well gives one verdict
// in every reader, and no stream that they refuse is ever copied raw into a
// saved archive.
#pragma once

#include <cstddef>

namespace ZipEngine {

// True when `data` begins with a complete raw DEFLATE stream that zlib's
// inflater accepts as far as the stream's structure goes: every block
// header, every Huffman code built by zlib's rules, every symbol valid, the
// final block's end reached within `size` bytes (bytes after it are
// ignored, as zlib ignores them). Distances are not held against the output
// so far, and nothing is produced: the inflater checks that. The walk
// decodes every symbol once, without copying any bytes.
bool isStrictDeflateStream(const unsigned char* data, std::size_t size);

// Where a stream's final block lies, in bits from the stream's first bit
// (bit 0 is the low bit of the first byte).
struct DeflateFinalBlock
{
    // The block header's first bit, BFINAL.
    std::size_t headerBit = 0;
    // The bit just after the block's end: after its end-of-block code, or
    // after a stored block's last byte.
    std::size_t endBit = 0;
};

// The walk of isStrictDeflateStream(), which also tells where the final
// block lies; false (and `where` unspecified) where that check fails.
bool findStrictFinalBlock(const unsigned char* data, std::size_t size, DeflateFinalBlock& where);

} // namespace ZipEngine
