#include "engine/core/ZipDeflateSplice.h"

#include "engine/core/ZipDeflateCheck.h"
#include "engine/core/ZipRaise.h"

#include <cstring>

namespace ZipEngine {

namespace {

constexpr std::size_t kBlockHeaderBits = 3;
constexpr unsigned char kEmptyStoredLengths[4] = {0x00, 0x00, 0xFF, 0xFF};

} // namespace

std::size_t continueDeflateStream(unsigned char* stream, std::size_t size)
{
    DeflateFinalBlock block;
    if (!findStrictFinalBlock(stream, size, block) || (block.endBit + 7) / 8 != size)
        raise(CZipException::eGeneric, "archive writer: a deflated piece is not one whole stream");
    stream[block.headerBit / 8] &= static_cast<unsigned char>(~(1u << block.headerBit % 8));
    // The stored block's header (BFINAL 0, BTYPE 00) and the padding up to
    // the byte boundary are all zero bits: the end's byte keeps only the
    // bits below the end, and a byte the header reaches into is zero.
    const std::size_t endByte = block.endBit / 8;
    const unsigned endBitInByte = block.endBit % 8;
    if (endBitInByte != 0)
        stream[endByte] &= static_cast<unsigned char>((1u << endBitInByte) - 1);
    const std::size_t lengthsAt = (block.endBit + kBlockHeaderBits + 7) / 8;
    for (std::size_t at = (block.endBit + 7) / 8; at < lengthsAt; ++at)
        stream[at] = 0;
    std::memcpy(stream + lengthsAt, kEmptyStoredLengths, sizeof kEmptyStoredLengths);
    return lengthsAt + sizeof kEmptyStoredLengths;
}

} // namespace ZipEngine
