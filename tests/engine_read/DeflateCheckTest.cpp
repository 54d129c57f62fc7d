// The strict check of raw DEFLATE streams, held against zlib's inflater on
// streams built bit by bit: what zlib refuses and libdeflate takes (the
// fixed code's length codes 286 and 287 and distance codes 30 and 31, no
// stream at all, bits past the end), what both refuse, and the streams of
// real compressors at every level, which must pass.
#include "engine/core/ZipDeflateCheck.h"
#include "tests/fixtures/ZipFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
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

bool zlibAccepts(const std::string& stream)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    std::vector<unsigned char> out(1 << 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

bool strict(const std::string& stream)
{
    return ZipEngine::isStrictDeflateStream(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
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

} // namespace
