// Raw DEFLATE streams deflated one by one and joined into one: where the
// walk finds a stream's final block, and the joined stream of pieces of odd
// sizes, deflated by zlib (stored, fixed-Huffman and dynamic blocks) and by
// libdeflate at its levels, from text, noise and zeros, which zlib must
// inflate back to the input and the strict check must accept.
#include "engine/core/ZipDeflateCheck.h"
#include "engine/core/ZipDeflateSplice.h"

#include <ZipEngine/ZipException.h>

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const unsigned char* bytesOf(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// `data` deflated by zlib; with `flushed`, it is deflated and sync-flushed
// first, and the final block comes after it, holding nothing.
std::string zlibDeflate(const std::string& data, int level, int strategy, bool flushed = false)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (flushed) {
        EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    }
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string libdeflateDeflate(const std::string& data, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
    out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    EXPECT_NE(out.size(), 0u);
    return out;
}

// The whole raw stream inflated by zlib; fails the test unless zlib reaches
// the stream's end exactly at the end of the bytes.
std::string zlibInflate(const std::string& stream)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&z, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
    }
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

// `count` distinct bytes of 144 and above: fixed-Huffman codes of 9 bits
// each, and nothing for zlib to match.
std::string nineBitLiterals(std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>(144 + 7 * i));
    return out;
}

TEST(DeflateFinalBlock, TheWalkFindsTheFinalBlocksHeaderAndEnd)
{
    // One fixed block: its 3 header bits, 9 bits a literal, 7 the end of
    // the block; 1 to 8 literals end it at every bit of a byte.
    for (std::size_t literals = 1; literals <= 8; ++literals) {
        const std::string stream = zlibDeflate(nineBitLiterals(literals), 6, Z_FIXED);
        ZipEngine::DeflateFinalBlock where;
        ASSERT_TRUE(ZipEngine::findStrictFinalBlock(bytesOf(stream), stream.size(), where)) << literals;
        EXPECT_EQ(where.headerBit, 0u) << literals;
        EXPECT_EQ(where.endBit, 3 + 9 * literals + 7) << literals;
    }
    // After a sync flush the final block, an empty fixed one, starts on the
    // byte boundary where the flush's stored block ended.
    const std::string flushed = zlibDeflate("some text before the flush", 6, Z_DEFAULT_STRATEGY, true);
    ZipEngine::DeflateFinalBlock where;
    ASSERT_TRUE(ZipEngine::findStrictFinalBlock(bytesOf(flushed), flushed.size(), where));
    EXPECT_EQ(where.headerBit, 8 * (flushed.size() - 2));
    EXPECT_EQ(where.endBit, where.headerBit + 10);
    // A stored final block ends on its last byte.
    const std::string stored = zlibDeflate("stored", 0, Z_DEFAULT_STRATEGY);
    ASSERT_TRUE(ZipEngine::findStrictFinalBlock(bytesOf(stored), stored.size(), where));
    EXPECT_EQ(where.headerBit, 0u);
    EXPECT_EQ(where.endBit, 8 * stored.size());
}

std::string textOf(std::size_t size)
{
    static const char* const kWords[] = {"archive ", "part ", "folder ", "deflate ", "piece ", "stream ", "\n"};
    std::mt19937 random(7);
    std::string out;
    while (out.size() < size)
        out += kWords[random() % 7];
    out.resize(size);
    return out;
}

std::string noiseOf(std::size_t size)
{
    std::mt19937 random(11);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

using Deflater = std::function<std::string(const std::string&)>;

struct SpliceCase
{
    const char* name;
    std::string input;
    // The sizes of the pieces but the last, which takes the rest.
    std::vector<std::size_t> pieces;
    Deflater deflater;
};

void PrintTo(const SpliceCase& c, std::ostream* out)
{
    *out << c.name;
}

Deflater zlibAt(int level, int strategy)
{
    return [=](const std::string& data) { return zlibDeflate(data, level, strategy); };
}

Deflater libdeflateAt(int level)
{
    return [=](const std::string& data) { return libdeflateDeflate(data, level); };
}

// Pieces deflated in turns by each of `deflaters`.
Deflater inTurns(std::vector<Deflater> deflaters)
{
    auto next = std::make_shared<std::size_t>(0);
    return [=](const std::string& data) { return deflaters[(*next)++ % deflaters.size()](data); };
}

std::vector<SpliceCase> spliceCases()
{
    const std::vector<std::size_t> odd{1, 7, 65535, 65536, 65537, 100003, 2};
    // Pieces of 1 to 8 nine-bit literals, whose ends fall on every bit.
    std::string literals;
    for (std::size_t count = 1; count <= 9; ++count)
        literals += nineBitLiterals(count);
    const std::string text = textOf(400000);
    return {
        {"StoredPiecesByZlib", text, odd, zlibAt(0, Z_DEFAULT_STRATEGY)},
        {"FixedPiecesByZlib", text, odd, zlibAt(6, Z_FIXED)},
        {"DynamicPiecesByZlib", text, odd, zlibAt(9, Z_DEFAULT_STRATEGY)},
        {"FixedPiecesEndingAtEveryBit", literals, {1, 2, 3, 4, 5, 6, 7, 8}, zlibAt(6, Z_FIXED)},
        {"TextByLibdeflateLevel1", text, odd, libdeflateAt(1)},
        {"TextByLibdeflateLevel6", text, {131072, 262144}, libdeflateAt(6)},
        {"TextByLibdeflateLevel12", text, odd, libdeflateAt(12)},
        {"NoiseByLibdeflate", noiseOf(300000), odd, libdeflateAt(6)},
        {"NoiseByLibdeflateLevel0", noiseOf(300000), odd, libdeflateAt(0)},
        {"ZerosByLibdeflate", std::string(1 << 20, '\0'), {333333, 333333}, libdeflateAt(6)},
        {"OnePiece", text, {}, libdeflateAt(6)},
        {"BlocksOfEveryKindInTurns", text + noiseOf(200000), odd,
         inTurns({zlibAt(0, Z_DEFAULT_STRATEGY), libdeflateAt(6), zlibAt(6, Z_FIXED), libdeflateAt(1)})},
    };
}

class DeflateSplice : public ::testing::TestWithParam<SpliceCase>
{
};

TEST_P(DeflateSplice, JoinedPiecesInflateToTheInputAndPassTheStrictCheck)
{
    const SpliceCase& c = GetParam();
    std::string joined;
    std::size_t offset = 0;
    for (std::size_t index = 0; index <= c.pieces.size(); ++index) {
        const bool last = index == c.pieces.size();
        const std::size_t size = last ? c.input.size() - offset : c.pieces[index];
        ASSERT_LE(offset + size, c.input.size());
        ASSERT_NE(size, 0u) << "pieces are never empty";
        std::string piece = c.deflater(c.input.substr(offset, size));
        offset += size;
        if (!last) {
            const std::size_t deflated = piece.size();
            piece.resize(deflated + ZipEngine::kStreamContinuationBytes);
            piece.resize(ZipEngine::continueDeflateStream(reinterpret_cast<unsigned char*>(piece.data()), deflated));
            // The piece on its own is a stream without its end: zlib has
            // inflated all of it and waits for more.
            ASSERT_FALSE(ZipEngine::isStrictDeflateStream(bytesOf(piece), piece.size()));
        }
        joined += piece;
    }
    EXPECT_TRUE(ZipEngine::isStrictDeflateStream(bytesOf(joined), joined.size()));
    const std::string inflated = zlibInflate(joined);
    ASSERT_EQ(inflated.size(), c.input.size());
    EXPECT_TRUE(inflated == c.input);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeflateSplice, ::testing::ValuesIn(spliceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeflateSplice, BitsAfterTheFinalBlocksEndDoNotReachTheJoinedStream)
{
    // The bits after the end in the last byte are the padding, which
    // readers ignore after a final block, but which would be read as the
    // stored block's header once the stream goes on.
    for (std::size_t literals = 1; literals <= 8; ++literals) {
        if ((10 + 9 * literals) % 8 == 0)
            continue;
        const std::string first = nineBitLiterals(literals);
        std::string piece = zlibDeflate(first, 6, Z_FIXED);
        piece.back() = static_cast<char>(piece.back() | ~0u << (10 + 9 * literals) % 8);
        ASSERT_TRUE(ZipEngine::isStrictDeflateStream(bytesOf(piece), piece.size()));
        const std::size_t deflated = piece.size();
        piece.resize(deflated + ZipEngine::kStreamContinuationBytes);
        piece.resize(ZipEngine::continueDeflateStream(reinterpret_cast<unsigned char*>(piece.data()), deflated));
        EXPECT_EQ(zlibInflate(piece + zlibDeflate("after", 6, Z_DEFAULT_STRATEGY)), first + "after") << literals;
    }
}

TEST(DeflateSpliceRefusal, WhatIsNotOneWholeStreamIsRefused)
{
    const std::string stream = libdeflateDeflate(textOf(5000), 6);
    const std::vector<std::string> refused{
        stream.substr(0, stream.size() - 1), // cut short
        stream + "x",                        // a byte after the end
        std::string("\x07\x00\x00", 3),      // block type 3
    };
    for (const std::string& bytes : refused) {
        std::string room = bytes + std::string(ZipEngine::kStreamContinuationBytes, '\0');
        EXPECT_THROW(ZipEngine::continueDeflateStream(reinterpret_cast<unsigned char*>(room.data()), bytes.size()),
                     CZipException);
    }
}

} // namespace
