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

} // namespace ZipEngine
