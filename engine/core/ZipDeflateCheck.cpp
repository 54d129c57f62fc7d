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
            refillFar();
            return;
        }
        while (m_count < 56 && m_next != m_end) {
            m_buffer |= std::uint64_t{*m_next++} << m_count;
            m_count += 8;
        }
    }
    // refill() where farFromEnd() holds.
    void refillFar()
    {
        std::uint64_t word = 0;
        std::memcpy(&word, m_next, sizeof word);
        m_buffer |= word << m_count;
        m_next += (63 - m_count) >> 3;
        m_count |= 56;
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

constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit)
            table[byte] = static_cast<std::uint8_t>(table[byte] | ((byte >> bit) & 1u) << (7 - bit));
    }
    return table;
}();

// The kinds of code zlib builds, which differ in the incomplete codes they
// allow: none for the code lengths' code, one code of one bit for the
// others (a block with a single distance, or with only its end).
enum class CodeKind
{
    kCodeLengths,
    kLitLen,
    kDistances
};

// What the bits at the front of the stream stand for, as far as the walk
// needs to know: it produces no output, so a literal's value does not
// matter, only where its code ends.
enum class SymbolKind : std::uint8_t
{
    kNotInTable, // a code longer than the table, or bits that name no code
    kLiteral,    // a literal
    kLength,     // a length code, to be followed by a distance
    kEnd,        // the end of the block
    kDistance,
    kInvalid,    // 286 and 287, 30 and 31: in the fixed codes, never valid
    kCodeLength, // a symbol of the code lengths' code, in `symbol`
};

// One decoded symbol: its kind, the bits it takes with its extra bits, and
// (for the code lengths' code) the symbol itself.
struct SymbolEntry
{
    std::uint8_t bits;
    SymbolKind kind;
    std::uint16_t symbol;
};

SymbolEntry entryOf(CodeKind code, unsigned symbol, unsigned length)
{
    const auto make = [&](SymbolKind kind, unsigned extra) {
        return SymbolEntry{static_cast<std::uint8_t>(length + extra), kind, static_cast<std::uint16_t>(symbol)};
    };
    switch (code) {
    case CodeKind::kCodeLengths:
        return make(SymbolKind::kCodeLength, 0);
    case CodeKind::kLitLen:
        if (symbol < kEndOfBlock)
            return make(SymbolKind::kLiteral, 0);
        if (symbol == kEndOfBlock)
            return make(SymbolKind::kEnd, 0);
        if (symbol >= kValidLitLenSymbols)
            return make(SymbolKind::kInvalid, 0);
        return make(SymbolKind::kLength, kLengthExtraBits[symbol - kFirstLengthSymbol]);
    case CodeKind::kDistances:
        if (symbol >= kValidDistanceSymbols)
            return make(SymbolKind::kInvalid, 0);
        return make(SymbolKind::kDistance, kDistanceExtraBits[symbol]);
    }
    return make(SymbolKind::kNotInTable, 0);
}

// A canonical Huffman code: the codes of up to `TableBits` bits in one
// lookup of the stream's next bits, longer ones (and bits that name no code)
// counted out bit by bit. Length and distance codes take their extra bits
// in the same entry.
template <unsigned TableBits>
class HuffmanCode
{
public:
    // Builds the code of `lengths`; false where zlib refuses it.
    bool build(const std::uint8_t* lengths, unsigned symbols, CodeKind kind)
    {
        m_kind = kind;
        m_counts.fill(0);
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
        // No codes at all: allowed for distances (a block of literals);
        // for the code lengths' code it fails at its first symbol.
        if (longest == 0) {
            m_table.fill(SymbolEntry{0, SymbolKind::kNotInTable, 0});
            return kind == CodeKind::kDistances || kind == CodeKind::kCodeLengths;
        }
        if (left > 0 && (kind == CodeKind::kCodeLengths || longest != 1))
            return false; // incomplete

        std::array<std::uint16_t, kMaxCodeLength + 2> offsets{};
        for (unsigned length = 1; length <= kMaxCodeLength; ++length)
            offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + m_counts[length]);
        for (unsigned s = 0; s < symbols; ++s) {
            if (lengths[s] != 0)
                m_sorted[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
        }

        // Each length's codes go into the table's first 2^length entries,
        // which are then copied into the next as many: an entry of a code
        // of `length` bits is repeated every 2^length entries. Entries of
        // no code yet are overwritten by longer codes or at the end.
        unsigned code = 0;
        unsigned index = 0;
        unsigned filled = 1;
        m_table[0] = SymbolEntry{0, SymbolKind::kNotInTable, 0};
        for (unsigned length = 1; length <= TableBits; ++length) {
            std::memcpy(m_table.data() + filled, m_table.data(), filled * sizeof(SymbolEntry));
            filled *= 2;
            for (unsigned n = 0; n < m_counts[length]; ++n, ++index, ++code)
                m_table[reversed(code, length)] = entryOf(kind, m_sorted[index], length);
            if (length < TableBits)
                code <<= 1;
        }
        // The rest of the table: prefixes of longer codes, or no code.
        for (; code < kTableSize; ++code)
            m_table[reversed(code, TableBits)] = SymbolEntry{0, SymbolKind::kNotInTable, 0};
        return true;
    }

    // The symbol at the front of `bits`, from the table alone.
    SymbolEntry lookup(const BitReader& bits) const { return m_table[bits.peek() & (kTableSize - 1)]; }

    // The symbol at the front of `bits`, the bits past the table counted
    // out one at a time; kNotInTable when the bits that are left name none.
    SymbolEntry decode(const BitReader& bits) const
    {
        const SymbolEntry entry = lookup(bits);
        return entry.kind != SymbolKind::kNotInTable ? entry : decodeLong(bits);
    }

private:
    static constexpr unsigned kTableSize = 1u << TableBits;

    // The `length` low bits of `code` in reverse order: Huffman codes are
    // packed most significant bit first.
    static unsigned reversed(unsigned code, unsigned length)
    {
        return (unsigned{kReversedBytes[code & 0xFFu]} << 8 | kReversedBytes[code >> 8 & 0xFFu]) >> (16 - length);
    }

    // One bit at a time through the canonical code, first code of each
    // length onwards.
    SymbolEntry decodeLong(const BitReader& bits) const
    {
        const std::uint64_t word = bits.peek();
        int code = 0;
        int first = 0;
        int index = 0;
        for (unsigned length = 1; length <= kMaxCodeLength && length <= bits.available(); ++length) {
            code |= static_cast<int>((word >> (length - 1)) & 1u);
            const int count = m_counts[length];
            if (code - count < first)
                return entryOf(m_kind, m_sorted[static_cast<std::size_t>(index + code - first)], length);
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return SymbolEntry{0, SymbolKind::kNotInTable, 0};
    }

    CodeKind m_kind = CodeKind::kLitLen;
    std::array<std::uint16_t, kMaxCodeLength + 1> m_counts;
    std::array<std::uint16_t, kLitLenSymbols> m_sorted;
    std::array<SymbolEntry, kTableSize> m_table;
};

// Table sizes: every code of the code lengths' code fits its table; the
// literal and length codes and the distance codes of most blocks fit theirs.
using CodeLengthsCode = HuffmanCode<7>;
using LitLenCode = HuffmanCode<10>;
using DistancesCode = HuffmanCode<9>;

struct FixedCodes
{
    LitLenCode litLen;
    DistancesCode distances;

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
// refill gives the bits of up to three literal entries (at most 30 bits),
// or of a whole length and distance pair with their extra bits (at most
// 48); near it every step is held against the bits that are left.
bool walkSymbols(BitReader& stream, const LitLenCode& litLen, const DistancesCode& distances)
{
    // A copy the compiler can keep in registers.
    BitReader bits = stream;
    while (bits.farFromEndTwice()) {
        bits.refillFar();
        SymbolEntry entry = litLen.lookup(bits);
        if (entry.kind == SymbolKind::kLiteral) {
            bits.drop(entry.bits);
            entry = litLen.lookup(bits);
            if (entry.kind == SymbolKind::kLiteral) {
                bits.drop(entry.bits);
                entry = litLen.lookup(bits);
                if (entry.kind == SymbolKind::kLiteral) {
                    bits.drop(entry.bits);
                    continue;
                }
            }
            bits.refillFar();
        }
        if (entry.kind == SymbolKind::kNotInTable)
            entry = litLen.decode(bits);
        if (entry.kind == SymbolKind::kLiteral) {
            bits.drop(entry.bits);
            continue;
        }
        if (entry.kind == SymbolKind::kEnd) {
            bits.drop(entry.bits);
            stream = bits;
            return true;
        }
        if (entry.kind != SymbolKind::kLength)
            return false; // 286, 287, and codes that are not assigned
        bits.drop(entry.bits);
        entry = distances.decode(bits);
        if (entry.kind != SymbolKind::kDistance)
            return false; // 30, 31 of the fixed code, and codes not assigned
        bits.drop(entry.bits);
    }
    for (;;) {
        bits.refill();
        SymbolEntry entry = litLen.decode(bits);
        if (entry.kind == SymbolKind::kLength) {
            if (entry.bits > bits.available())
                return false;
            bits.drop(entry.bits);
            bits.refill();
            entry = distances.decode(bits);
            if (entry.kind != SymbolKind::kDistance)
                return false;
        }
        if (entry.kind == SymbolKind::kNotInTable || entry.kind == SymbolKind::kInvalid ||
            entry.bits > bits.available())
            return false;
        bits.drop(entry.bits);
        if (entry.kind == SymbolKind::kEnd) {
            stream = bits;
            return true;
        }
    }
}

// A dynamic block's header, as zlib reads it, into its two codes.
bool readDynamicCodes(BitReader& bits, LitLenCode& litLen, DistancesCode& distances)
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
    CodeLengthsCode codeLengths;
    if (!codeLengths.build(codeLengthLengths.data(), kCodeLengthSymbols, CodeKind::kCodeLengths))
        return false;

    const unsigned total = litLenCount + distanceCount;
    std::array<std::uint8_t, kValidLitLenSymbols + kValidDistanceSymbols> lengths{};
    unsigned index = 0;
    while (index < total) {
        bits.refill();
        const SymbolEntry entry = codeLengths.lookup(bits);
        if (entry.kind != SymbolKind::kCodeLength || entry.bits > bits.available())
            return false;
        bits.drop(entry.bits);
        const unsigned symbol = entry.symbol;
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
    LitLenCode litLen;
    DistancesCode distances;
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
