// The strict check of raw DEFLATE streams, held against zlib's inflater on
// streams built bit by bit: what zlib refuses and libdeflate takes (the
// fixed code's length codes 286 and 287 and distance codes 30 and 31, no
// stream at all, bits past the end), what both refuse, and the streams of
// real compressors at every level, which must pass. The open's verdict on a
// stream (libdeflate inflates it, then the check walks it) is held against
// zlib's on crafted dynamic blocks and on random damage to valid streams.
#include "engine/core/ZipDeflateCheck.h"
#include "tests/fixtures/ZipFixture.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Bits least significant first, as DEFLATE packs them; Huffman codes go
// most significant bit first.
class BitWriter
{
public:
    BitWriter& bits(unsigned value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            put((value >> i) & 1u);
        return *this;
    }
    BitWriter& code(unsigned value, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            put((value >> i) & 1u);
        return *this;
    }
    // The fixed code's literal or length symbol `symbol`.
    BitWriter& fixedLitLen(unsigned symbol)
    {
        if (symbol < 144)
            return code(0x30 + symbol, 8);
        if (symbol < 256)
            return code(0x190 + symbol - 144, 9);
        if (symbol < 280)
            return code(symbol - 256, 7);
        return code(0xC0 + symbol - 280, 8);
    }
    std::string bytes() const { return m_bytes; }

private:
    void put(unsigned bit)
    {
        if (m_used % 8 == 0)
            m_bytes.push_back('\0');
        m_bytes.back() = static_cast<char>(m_bytes.back() | bit << (m_used % 8));
        ++m_used;
    }
    std::string m_bytes;
    unsigned m_used = 0;
};

// A final fixed-Huffman block: 'x', then a match of `lengthSymbol` (no
// extra bits written beyond zeros) at `distanceSymbol`, then the end.
std::string fixedBlockWithMatch(unsigned lengthSymbol, unsigned distanceSymbol, unsigned distanceExtra)
{
    BitWriter out;
    out.bits(1, 1).bits(1, 2).fixedLitLen('x').fixedLitLen(lengthSymbol).code(distanceSymbol, 5);
    out.bits(0, distanceExtra).fixedLitLen(256);
    return out.bytes();
}

// What zlib's inflater makes of a whole stream: whether it reaches the
// final block's end, and then how many bytes it read (after the final block
// it drops the bits to the byte's end, and tells how many bits of what it
// took in it left unused); or whether it refused a distance past the start
// of the output, which the strict check leaves to the inflater.
struct ZlibOutcome
{
    bool accepted = false;
    std::size_t read = 0;
    bool distanceTooFar = false;
};

ZlibOutcome zlibInflate(const std::string& stream)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    std::vector<unsigned char> out(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    }
    const ZlibOutcome outcome{result == Z_STREAM_END,
                              static_cast<std::size_t>(z.total_in) - static_cast<std::size_t>(z.data_type & 63) / 8,
                              z.msg != nullptr && std::string(z.msg) == "invalid distance too far back"};
    inflateEnd(&z);
    return outcome;
}

bool zlibAccepts(const std::string& stream)
{
    return zlibInflate(stream).accepted;
}

bool strict(const std::string& stream)
{
    return ZipEngine::isStrictDeflateStream(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
}

// The open's verdict on an entry whose declared size is what libdeflate
// makes of its data: libdeflate inflates the stream, then the strict check
// walks it. The output may reach 8 MiB, more than any stream of these tests
// of 4 KiB or less gives (at most 258 bytes a bit).
bool openAccepts(const std::string& stream)
{
    static const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    static std::vector<unsigned char> out(std::size_t{8} << 20);
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(decompressor.get(), stream.data(), stream.size(),
                                                                   out.data(), out.size(), &produced);
    return result == LIBDEFLATE_SUCCESS && strict(stream);
}

std::string zlibDeflate(const std::string& data, int level, int strategy)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct StreamCase
{
    const char* name;
    std::string stream;
    bool valid;
};

void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<StreamCase> streamCases()
{
    std::string stored = BitWriter().bits(1, 1).bits(0, 2).bytes() + std::string("\x03\x00\xfc\xff" "abc", 7);
    std::string badStored = BitWriter().bits(1, 1).bits(0, 2).bytes() + std::string("\x03\x00\xfc\xfe" "abc", 7);
    const std::string text = velk_test::ZipFixture::deflate(std::string(5000, 'q') + "tail");
    return {
        {"FixedLengthCode286", "\xab\x18\x03\x00", false},
        {"FixedLengthCode287", fixedBlockWithMatch(287, 0, 0), false},
        {"FixedLengthCode285", fixedBlockWithMatch(285, 0, 0), true},
        {"FixedDistanceCode30", fixedBlockWithMatch(257, 30, 13), false},
        {"FixedDistanceCode31", fixedBlockWithMatch(257, 31, 13), false},
        {"NoBytesAtAll", "", false},
        {"BlockTypeThree", BitWriter().bits(1, 1).bits(3, 2).bytes(), false},
        {"NotFinalBlockThenNothing", BitWriter().bits(0, 1).bits(1, 2).fixedLitLen(256).bytes(), false},
        {"StoredBlock", stored, true},
        {"StoredLengthsDisagree", badStored, false},
        {"StoredShorterThanItsLength", stored.substr(0, stored.size() - 1), false},
        {"DeflatedWithTrailingBytes", text + "junk", true},
        {"DeflatedCutShort", text.substr(0, text.size() - 1), false},
    };
}

class DeflateCheckTest : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(DeflateCheckTest, GivesZlibsVerdict)
{
    const StreamCase& c = GetParam();
    EXPECT_EQ(zlibAccepts(c.stream), c.valid) << "the case itself";
    EXPECT_EQ(strict(c.stream), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Streams, DeflateCheckTest, ::testing::ValuesIn(streamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

// Every level and strategy of zlib, and libdeflate, on text, noise and
// runs: every stream passes, and every cut of it short of its end fails.
TEST(DeflateCheckTest, CompressorsStreamsPassAndTheirCutsFail)
{
    std::string data;
    std::uint32_t noise = 12345;
    for (int i = 0; i < 40000; ++i) {
        noise = noise * 1103515245u + 12345u;
        data += i % 3 == 0 ? static_cast<char>(noise >> 24) : "the folder holds parts "[i % 23];
    }
    std::vector<std::string> streams{velk_test::ZipFixture::deflate(data)};
    for (int level = 0; level <= 9; ++level) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE})
            streams.push_back(zlibDeflate(data, level, strategy));
    }
    for (const std::string& stream : streams) {
        ASSERT_TRUE(strict(stream));
        for (std::size_t cut : {std::size_t{0}, stream.size() / 2, stream.size() - 1})
            EXPECT_EQ(strict(stream.substr(0, cut)), zlibAccepts(stream.substr(0, cut))) << "cut at " << cut;
    }
}


// The canonical Huffman codes of `lengths`, as DEFLATE assigns them.
std::vector<unsigned> canonicalCodes(const std::vector<unsigned>& lengths)
{
    std::vector<unsigned> counts(16, 0);
    for (unsigned length : lengths)
        ++counts[length];
    counts[0] = 0;
    std::vector<unsigned> next(16, 0);
    for (unsigned length = 1, code = 0; length < 16; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<unsigned> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0)
            codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// A final dynamic block whose literal/length and distance codes have the
// lengths given (declared as many as given), the code lengths sent with a
// code of four bits for each of 0-15; then the literal/length symbols and
// (after each length symbol, with no extra bits) distance symbols of
// `symbols`, where a distance follows every symbol of 257 or more.
std::string dynamicBlock(const std::vector<unsigned>& litLenLengths, const std::vector<unsigned>& distanceLengths,
                         const std::vector<unsigned>& symbols)
{
    BitWriter out;
    out.bits(1, 1).bits(2, 2);
    out.bits(static_cast<unsigned>(litLenLengths.size() - 257), 5);
    out.bits(static_cast<unsigned>(distanceLengths.size() - 1), 5);
    out.bits(19 - 4, 4);
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned symbol : order)
        out.bits(symbol < 16 ? 4 : 0, 3);
    for (unsigned length : litLenLengths)
        out.code(length, 4);
    for (unsigned length : distanceLengths)
        out.code(length, 4);
    const std::vector<unsigned> litLenCodes = canonicalCodes(litLenLengths);
    const std::vector<unsigned> distanceCodes = canonicalCodes(distanceLengths);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const unsigned symbol = symbols[i];
        out.code(litLenCodes[symbol], litLenLengths[symbol]);
        if (symbol <= 256 || ++i == symbols.size())
            continue;
        // A distance past the declared ones stands for the bit 1, which a
        // code of a single one-bit code leaves unassigned.
        if (symbols[i] < distanceLengths.size())
            out.code(distanceCodes[symbols[i]], distanceLengths[symbols[i]]);
        else
            out.bits(1, 1);
    }
    return out.bytes();
}

// A complete code: the literals 0-251 with 8 bits, 252-255, the end and
// the lengths 257-259 with 9 (252/256 + 8/512 = 1).
std::vector<unsigned> completeLitLen(unsigned declared = 262)
{
    std::vector<unsigned> lengths(declared, 0);
    for (unsigned s = 0; s < 252; ++s)
        lengths[s] = 8;
    for (unsigned s = 252; s < 260; ++s)
        lengths[s] = 9;
    return lengths;
}

struct DifferentialCase
{
    const char* name;
    std::string stream;
};

void PrintTo(const DifferentialCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<DifferentialCase> differentialCases()
{
    const std::vector<unsigned> complete = completeLitLen();
    const std::vector<unsigned> fourDistances{2, 2, 2, 2};
    std::vector<unsigned> overSubscribed = complete;
    overSubscribed['a'] = 7;
    std::vector<unsigned> incomplete = complete;
    incomplete['a'] = 9;
    std::vector<unsigned> onlyEnd(257, 0);
    onlyEnd[256] = 1;
    std::vector<unsigned> noEnd = complete; // still complete, with 260 for the end
    noEnd[256] = 0;
    noEnd[260] = 9;
    std::vector<unsigned> tooMany = completeLitLen(287);
    std::vector<unsigned> thirtyOneDistances(31, 5);
    thirtyOneDistances[30] = 0;
    const std::string fixedWithoutEnd = BitWriter().bits(1, 1).bits(1, 2).fixedLitLen('x').bytes();
    const std::string fixedEndThenSetBits = BitWriter().bits(1, 1).bits(1, 2).fixedLitLen('x').fixedLitLen(256).bits(0x1F, 5).bytes();
    return {
        {"Dynamic", dynamicBlock(complete, fourDistances, {'a', 'b', 257, 1, 'c', 256})},
        {"DynamicOverSubscribedLiterals", dynamicBlock(overSubscribed, fourDistances, {'a', 256})},
        {"DynamicIncompleteLiterals", dynamicBlock(incomplete, fourDistances, {'a', 256})},
        {"DynamicOnlyTheEnd", dynamicBlock(onlyEnd, {0}, {256})},
        {"DynamicWithoutAnEndCode", dynamicBlock(noEnd, fourDistances, {'a'})},
        {"DynamicDeclares287Codes", dynamicBlock(tooMany, fourDistances, {'a', 256})},
        {"DynamicDeclares31Distances", dynamicBlock(complete, thirtyOneDistances, {'a', 256})},
        {"DynamicOverSubscribedDistances", dynamicBlock(complete, {1, 1, 1}, {'a', 256})},
        {"DynamicIncompleteDistances", dynamicBlock(complete, {2, 2, 2}, {'a', 'b', 257, 1, 256})},
        {"DynamicOneDistanceOfOneBit", dynamicBlock(complete, {1}, {'a', 'b', 257, 0, 256})},
        {"DynamicUnassignedDistance", dynamicBlock(complete, {1}, {'a', 'b', 257, 1, 256})},
        {"DynamicNoDistancesButAMatch", dynamicBlock(complete, {0}, {'a', 'b', 257, 0, 256})},
        {"DynamicDistanceTooFarBack", dynamicBlock(complete, fourDistances, {'a', 257, 1, 256})},
        {"FixedDistanceTooFarBack", fixedBlockWithMatch(257, 4, 1)},
        {"FixedDistanceCode30", fixedBlockWithMatch(257, 30, 13)},
        {"FixedLengthCode286", "\xab\x18\x03\x00"},
        {"FixedWithoutAnEnd", fixedWithoutEnd},
        {"FixedEndThenSetBits", fixedEndThenSetBits},
    };
}

class DeflateDifferentialTest : public ::testing::TestWithParam<DifferentialCase>
{
};

// The strict check alone gives zlib's verdict where zlib's does not rest on
// the output so far (as where the splice of pieces uses it); with
// libdeflate's inflate before it, as at open, it gives zlib's verdict.
void expectZlibsVerdict(const std::string& stream, const ZlibOutcome& zlib)
{
    EXPECT_EQ(openAccepts(stream), zlib.accepted);
    if (!zlib.distanceTooFar) {
        EXPECT_EQ(strict(stream), zlib.accepted);
    }
}

TEST_P(DeflateDifferentialTest, OpenGivesZlibsVerdict)
{
    const DifferentialCase& c = GetParam();
    expectZlibsVerdict(c.stream, zlibInflate(c.stream));
}

INSTANTIATE_TEST_SUITE_P(Crafted, DeflateDifferentialTest, ::testing::ValuesIn(differentialCases()),
                         [](const ::testing::TestParamInfo<DifferentialCase>& info) { return info.param.name; });

// The crafted cases above test what they mean to: each of zlib's refusals,
// and streams zlib accepts.
TEST(DeflateDifferentialTest, CraftedCasesCoverBothVerdicts)
{
    for (const DifferentialCase& c : differentialCases()) {
        const std::string name = c.name;
        const bool valid = name == "Dynamic" || name == "DynamicOnlyTheEnd" || name == "DynamicOneDistanceOfOneBit" ||
                           name == "FixedEndThenSetBits";
        EXPECT_EQ(zlibAccepts(c.stream), valid) << c.name;
    }
}

// Random damage to valid streams of every block type: flipped bits, bytes
// overwritten, cuts and bytes added. The open accepts exactly what zlib
// accepts, and where it accepts, the final block ends in the byte where
// zlib stopped reading.
TEST(DeflateDifferentialTest, DamagedStreamsGetZlibsVerdict)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "struct part " + std::to_string(i * 7 % 13) + " { int size; };\n";
    std::string noise;
    std::mt19937 random(20261226);
    for (int i = 0; i < 600; ++i)
        noise += static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 4);
    const std::vector<std::string> valid{
        zlibDeflate(text, 6, Z_DEFAULT_STRATEGY), zlibDeflate(text, 1, Z_DEFAULT_STRATEGY),
        zlibDeflate(text, 6, Z_FIXED),           zlibDeflate(noise, 9, Z_HUFFMAN_ONLY),
        zlibDeflate(noise, 0, Z_DEFAULT_STRATEGY), zlibDeflate(noise, 6, Z_RLE),
        velk_test::ZipFixture::deflate(text + noise),
    };
    int accepted = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string stream = valid[static_cast<std::size_t>(round) % valid.size()];
        ASSERT_LE(stream.size(), 4000u);
        const int damages = 1 + static_cast<int>(random() % 3);
        for (int d = 0; d < damages; ++d) {
            const std::size_t at = random() % stream.size();
            switch (random() % 5) {
            case 0:
            case 1:
                stream[at] = static_cast<char>(stream[at] ^ (1 << (random() % 8)));
                break;
            case 2:
                stream[at] = static_cast<char>(random());
                break;
            case 3:
                stream.resize(std::max<std::size_t>(at, 1));
                break;
            default:
                stream += static_cast<char>(random());
                break;
            }
        }
        const ZlibOutcome zlib = zlibInflate(stream);
        SCOPED_TRACE("round " + std::to_string(round));
        expectZlibsVerdict(stream, zlib);
        if (::testing::Test::HasFailure())
            return;
        if (zlib.accepted) {
            ZipEngine::DeflateFinalBlock where;
            ASSERT_TRUE(ZipEngine::findStrictFinalBlock(reinterpret_cast<const unsigned char*>(stream.data()),
                                                        stream.size(), where));
            EXPECT_EQ((where.endBit + 7) / 8, zlib.read);
        }
        ++(zlib.accepted ? accepted : refused);
    }
    // Both verdicts are well represented, so neither side of the
    // comparison goes untested.
    EXPECT_GT(accepted, 200);
    EXPECT_GT(refused, 200);
}

} // namespace
