#include "engine/core/ZipDeflateCheck.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace ZipEngine {

namespace {

constexpr unsigned kMaxCodeLength = 15;
constexpr unsigned kLitLenSymbols = 288;  // as the fixed code has them
constexpr unsigned kDistanceSymbols = 32; // as the fixed code has them
constexpr unsigned kCodeLengthSymbols = 19;
// What a dynamic block may declare (zlib: "too many length or distance
// symbols"); the fixed code's symbols past these are invalid.
constexpr unsigned kValidLitLenSymbols = 286;
constexpr unsigned kValidDistanceSymbols = 30;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kFirstLengthSymbol = 257;

constexpr std::array<std::uint8_t, 29> kLengthExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtraBits{0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// The stream's bits, least significant first. The `count` bits of `buffer`
// are the ones just before `next`; bits above them are zero or the stream's
// next bits.
class BitReader
{
public:
    BitReader(const unsigned char* data, std::size_t size) : m_begin(data), m_next(data), m_end(data + size) {}

    // The bits consumed so far, counted from the stream's first bit.
    std::size_t bitPosition() const { return static_cast<std::size_t>(m_next - m_begin) * 8 - m_count; }

    // True while 8 bytes are left, so that refill() gives at least 56 bits.
    bool farFromEnd() const { return m_end - m_next >= 8; }
    // True while two refills give at least 56 bits each.
    bool farFromEndTwice() const { return m_end - m_next >= 16; }
    // Takes in as many bits as fit, at least 56 while bytes are left; at
    // most 63, so that every shift stays within the word.
    void refill()
    {
        if (farFromEnd()) {
            std::uint64_t word = 0;
            std::memcpy(&word, m_next, sizeof word);
            m_buffer |= word << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count < 56 && m_next != m_end) {
            m_buffer |= std::uint64_t{*m_next++} << m_count;
            m_count += 8;
        }
    }
    // Makes `n` (at most 32) bits available; false when the stream ends first.
    bool need(unsigned n)
    {
        if (m_count < n)
            refill();
        return m_count >= n;
    }
    std::uint64_t peek() const { return m_buffer; }
    unsigned available() const { return m_count; }
    void drop(unsigned n)
    {
        m_buffer >>= n;
        m_count -= n;
    }
    // The next `n` bits, which need() has made available.
    unsigned take(unsigned n)
    {
        const auto value = static_cast<unsigned>(m_buffer & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }
    // Moves to the next byte boundary and gives the position there; the
    // caller continues with resume().
    const unsigned char* alignedPosition()
    {
        drop(m_count % 8);
        return m_next - m_count / 8;
    }
    void resume(const unsigned char* at)
    {
        m_next = at;
        m_buffer = 0;
        m_count = 0;
    }
    const unsigned char* end() const { return m_end; }

private:
    const unsigned char* m_begin;
    const unsigned char* m_next;
    const unsigned char* m_end;
    std::uint64_t m_buffer = 0;
    unsigned m_count = 0;
};

// The kinds of code zlib builds, which differ in the incomplete codes they
// allow: none for the code lengths' code, one code of one bit for the
// others (a block with a single distance, or with only its end).
enum class CodeKind
{
    kCodeLengths,
    kLitLen,
    kDistances
};

// A canonical Huffman code: codes of up to kFastBits bits in one lookup,
// longer ones (and codes that are not assigned) counted out bit by bit.
class HuffmanCode
{
public:
    static constexpr unsigned kFastBits = 10;

    // Builds the code of `lengths`; false where zlib refuses it.
    bool build(const std::uint8_t* lengths, unsigned symbols, CodeKind kind)
    {
        m_counts.fill(0);
        m_fast.fill(0);
        for (unsigned s = 0; s < symbols; ++s)
            ++m_counts[lengths[s]];
        m_counts[0] = 0;
        unsigned longest = 0;
        int left = 1;
        for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
            left = 2 * left - m_counts[length];
            if (left < 0)
                return false; // over-subscribed
            if (m_counts[length] != 0)
                longest = length;
        }
        // No codes at all is allowed for distances only (a block of
        // literals); the other kinds need a symbol to decode anyway.
        if (longest == 0)
            return kind == CodeKind::kDistances || kind == CodeKind::kCodeLengths;
        if (left > 0 && (kind == CodeKind::kCodeLengths || longest != 1))
            return false; // incomplete

        std::array<std::uint16_t, kMaxCodeLength + 2> offsets{};
        for (unsigned length = 1; length <= kMaxCodeLength; ++length)
            offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + m_counts[length]);
        for (unsigned s = 0; s < symbols; ++s) {
            if (lengths[s] != 0)
                m_sorted[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
        }

        unsigned code = 0;
        unsigned index = 0;
        for (unsigned length = 1; length <= kFastBits; ++length) {
            for (unsigned n = 0; n < m_counts[length]; ++n, ++index, ++code) {
                const std::uint16_t entry = static_cast<std::uint16_t>(m_sorted[index] << 4 | length);
                for (unsigned at = reversed(code, length); at < m_fast.size(); at += 1u << length)
                    m_fast[at] = entry;
            }
            code <<= 1;
        }
        return true;
    }

    // Decodes the next symbol from at least 15 bits refilled; gives
    // kNoSymbol when the bits name none.
    static constexpr unsigned kNoSymbol = ~0u;
    unsigned decodeFilled(BitReader& bits) const
    {
        const std::uint16_t entry = m_fast[bits.peek() & (m_fast.size() - 1)];
        if (entry != 0) {
            bits.drop(entry & 15u);
            return entry >> 4;
        }
        unsigned symbol = kNoSymbol;
        decodeLong(bits, symbol);
        return symbol;
    }

    // Decodes the next symbol into `symbol`; false when the bits name no
    // symbol or the stream ends inside one.
    bool decode(BitReader& bits, unsigned& symbol) const
    {
        bits.refill();
        const std::uint16_t entry = m_fast[bits.peek() & (m_fast.size() - 1)];
        if (entry != 0) {
            const unsigned length = entry & 15u;
            if (length > bits.available())
                return false;
            symbol = entry >> 4;
            bits.drop(length);
            return true;
        }
        return decodeLong(bits, symbol);
    }

private:
    static unsigned reversed(unsigned code, unsigned length)
    {
        unsigned result = 0;
        for (unsigned i = 0; i < length; ++i, code >>= 1)
            result = result << 1 | (code & 1u);
        return result;
    }

    // One bit at a time through the canonical code, first code of each
    // length onwards.
    bool decodeLong(BitReader& bits, unsigned& symbol) const
    {
        const std::uint64_t word = bits.peek();
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned length = 1; length <= kMaxCodeLength && length <= bits.available(); ++length) {
            code |= static_cast<int>((word >> (length - 1)) & 1u);
            const int count = m_counts[length];
            if (code - count < first) {
                symbol = m_sorted[static_cast<std::size_t>(index + code - first)];
                bits.drop(length);
                return true;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return false;
    }

    std::array<std::uint16_t, kMaxCodeLength + 1> m_counts{};
    std::array<std::uint16_t, kLitLenSymbols> m_sorted{};
    std::array<std::uint16_t, 1u << kFastBits> m_fast{};
};

struct FixedCodes
{
    HuffmanCode litLen;
    HuffmanCode distances;

    FixedCodes()
    {
        std::array<std::uint8_t, kLitLenSymbols> lengths{};
        for (unsigned s = 0; s < kLitLenSymbols; ++s)
            lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        litLen.build(lengths.data(), kLitLenSymbols, CodeKind::kLitLen);
        lengths.fill(5);
        distances.build(lengths.data(), kDistanceSymbols, CodeKind::kDistances);
    }
};

// The symbols of one block up to its end. Far from the end of the data one
// refill gives the bits of two literals, or of a literal and the start of a
// match, or of a whole length and distance pair (at most 48 bits); near it
// every step is held against the bits that are left.
bool walkSymbols(BitReader& stream, const HuffmanCode& litLen, const HuffmanCode& distances)
{
    // A copy the compiler can keep in registers.
    BitReader bits = stream;
    while (bits.farFromEndTwice()) {
        bits.refill();
        unsigned symbol = litLen.decodeFilled(bits);
        if (symbol < kEndOfBlock) {
            symbol = litLen.decodeFilled(bits);
            if (symbol < kEndOfBlock)
                continue;
            bits.refill();
        }
        if (symbol == kEndOfBlock) {
            stream = bits;
            return true;
        }
        if (symbol >= kFirstLengthSymbol + kLengthExtraBits.size())
            return false; // 286, 287, and codes that are not assigned
        bits.drop(kLengthExtraBits[symbol - kFirstLengthSymbol]);
        symbol = distances.decodeFilled(bits);
        if (symbol >= kValidDistanceSymbols)
            return false; // 30, 31 of the fixed code, and codes not assigned
        bits.drop(kDistanceExtraBits[symbol]);
    }
    for (;;) {
        unsigned symbol = 0;
        if (!litLen.decode(bits, symbol))
            return false;
        if (symbol < kEndOfBlock)
            continue;
        if (symbol == kEndOfBlock) {
            stream = bits;
            return true;
        }
        if (symbol >= kFirstLengthSymbol + kLengthExtraBits.size())
            return false; // 286, 287
        const unsigned lengthExtra = kLengthExtraBits[symbol - kFirstLengthSymbol];
        if (!bits.need(lengthExtra))
            return false;
        bits.drop(lengthExtra);
        if (!distances.decode(bits, symbol) || symbol >= kValidDistanceSymbols)
            return false; // 30, 31 of the fixed code
        const unsigned distanceExtra = kDistanceExtraBits[symbol];
        if (!bits.need(distanceExtra))
            return false;
        bits.drop(distanceExtra);
    }
}

// A dynamic block's header, as zlib reads it, into its two codes.
bool readDynamicCodes(BitReader& bits, HuffmanCode& litLen, HuffmanCode& distances)
{
    if (!bits.need(14))
        return false;
    const unsigned litLenCount = bits.take(5) + kFirstLengthSymbol;
    const unsigned distanceCount = bits.take(5) + 1;
    const unsigned codeLengthCount = bits.take(4) + 4;
    if (litLenCount > kValidLitLenSymbols || distanceCount > kValidDistanceSymbols)
        return false;

    std::array<std::uint8_t, kCodeLengthSymbols> codeLengthLengths{};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        if (!bits.need(3))
            return false;
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(bits.take(3));
    }
    HuffmanCode codeLengths;
    if (!codeLengths.build(codeLengthLengths.data(), kCodeLengthSymbols, CodeKind::kCodeLengths))
        return false;

    const unsigned total = litLenCount + distanceCount;
    std::array<std::uint8_t, kValidLitLenSymbols + kValidDistanceSymbols> lengths{};
    unsigned index = 0;
    while (index < total) {
        unsigned symbol = 0;
        if (!codeLengths.decode(bits, symbol))
            return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        unsigned times = 0;
        if (symbol == 16) {
            if (index == 0 || !bits.need(2))
                return false;
            repeated = lengths[index - 1];
            times = 3 + bits.take(2);
        } else if (symbol == 17) {
            if (!bits.need(3))
                return false;
            times = 3 + bits.take(3);
        } else {
            if (!bits.need(7))
                return false;
            times = 11 + bits.take(7);
        }
        if (times > total - index)
            return false;
        std::memset(lengths.data() + index, repeated, times);
        index += times;
    }
    if (lengths[kEndOfBlock] == 0)
        return false;
    return litLen.build(lengths.data(), litLenCount, CodeKind::kLitLen) &&
           distances.build(lengths.data() + litLenCount, distanceCount, CodeKind::kDistances);
}

bool skipStoredBlock(BitReader& bits)
{
    const unsigned char* at = bits.alignedPosition();
    if (bits.end() - at < 4)
        return false;
    const unsigned length = at[0] | unsigned{at[1]} << 8;
    const unsigned complement = at[2] | unsigned{at[3]} << 8;
    if (length != (~complement & 0xFFFFu))
        return false;
    at += 4;
    if (static_cast<std::size_t>(bits.end() - at) < length)
        return false;
    bits.resume(at + length);
    return true;
}

} // namespace

bool findStrictFinalBlock(const unsigned char* data, std::size_t size, DeflateFinalBlock& where)
{
    static const FixedCodes fixed;
    BitReader bits(data, size);
    // The codes of dynamic blocks, made once per stream.
    HuffmanCode litLen;
    HuffmanCode distances;
    bool last = false;
    while (!last) {
        if (!bits.need(3))
            return false;
        where.headerBit = bits.bitPosition();
        last = bits.take(1) != 0;
        switch (bits.take(2)) {
        case 0:
            if (!skipStoredBlock(bits))
                return false;
            break;
        case 1:
            if (!walkSymbols(bits, fixed.litLen, fixed.distances))
                return false;
            break;
        case 2:
            if (!readDynamicCodes(bits, litLen, distances) || !walkSymbols(bits, litLen, distances))
                return false;
            break;
        default:
            return false;
        }
    }
    where.endBit = bits.bitPosition();
    return true;
}

bool isStrictDeflateStream(const unsigned char* data, std::size_t size)
{
    DeflateFinalBlock where;
    return findStrictFinalBlock(data, size, where);
}

} // namespace ZipEngine
