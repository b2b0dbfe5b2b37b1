// block_mask.h - which bytes of a 64-byte block, or which units of a block of 32 16-bit units,
// equal a value, as a mask: one bit each, bit i for the i-th byte or unit. The searches of the chat
// log and of the stats line are written once over these; only this header knows the instruction
// set. SSE2 is the x86-64 baseline. Other processors, and builds that define
// TALLYMOOR_PLAIN_SEARCH, take the portable form: 8 bytes (4 units) to a 64-bit word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if !defined(TALLYMOOR_PLAIN_SEARCH) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#include <emmintrin.h>
#define TALLYMOOR_SSE2 1
#endif

// A block of 64 bytes, 32 units, or of flags: lanes set whole where a comparison held. The
// comparisons give flags, which combine lane by lane before they become bits, once.
#ifdef TALLYMOOR_SSE2
struct Block {
    __m128i part[4];
};

// The 64 bytes (32 units) from p on; p needs no alignment.
inline Block loadBlock(const void* p) {
    const auto* at = static_cast<const __m128i*>(p);
    return {{_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2),
             _mm_loadu_si128(at + 3)}};
}

// op on the parts of a and b, part by part.
template <class Op>
inline Block eachPart(const Block& a, const Block& b, Op op) {
    return {{op(a.part[0], b.part[0]), op(a.part[1], b.part[1]), op(a.part[2], b.part[2]),
             op(a.part[3], b.part[3])}};
}

inline Block everyPart(__m128i v) {
    return {{v, v, v, v}};
}

// Flags of the bytes of block that equal value; of its units that equal value, or the units of
// other in the same place; and flags set in either or both of two.
inline Block sameBytes(const Block& block, uint8_t value) {
    return eachPart(block, everyPart(_mm_set1_epi8(char(value))),
                    [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(x, y); });
}

inline Block sameUnits(const Block& block, const Block& other) {
    return eachPart(block, other, [](__m128i x, __m128i y) { return _mm_cmpeq_epi16(x, y); });
}

inline Block sameUnits(const Block& block, char16_t value) {
    return sameUnits(block, everyPart(_mm_set1_epi16(short(value))));
}

inline Block anyOf(const Block& a, const Block& b) {
    return eachPart(a, b, [](__m128i x, __m128i y) { return _mm_or_si128(x, y); });
}

inline Block allOf(const Block& a, const Block& b) {
    return eachPart(a, b, [](__m128i x, __m128i y) { return _mm_and_si128(x, y); });
}

// Whether any flag is set: one movemask.
inline bool anySet(const Block& flags) {
    const __m128i any = _mm_or_si128(_mm_or_si128(flags.part[0], flags.part[1]),
                                     _mm_or_si128(flags.part[2], flags.part[3]));
    return _mm_movemask_epi8(any) != 0;
}

// Bit i set where byte flag i is set; flags without one cost one movemask.
inline uint64_t byteBits(const Block& flags) {
    if (!anySet(flags)) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(flags.part[i]))) << (16 * i);
    return bits;
}

// Bit i set where unit flag i is set.
inline uint32_t unitBits(const Block& flags) {
    const auto low = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(flags.part[0], flags.part[1])));
    const auto high = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(flags.part[2], flags.part[3])));
    return low | high << 16;
}
#else
struct Block {
    uint64_t
        word[8];  // byte i is byte i % 8 of word i / 8 from the low end (unit i: of word i / 4)
};

// On a little-endian processor a word's lanes are its bytes (units) in memory order as they are;
// elsewhere they are put in that order one by one.
template <class Lane>
inline Block loadLanes(const Lane* p) {
    Block block;
    std::memcpy(block.word, p, sizeof block.word);
    if constexpr (std::endian::native != std::endian::little) {
        constexpr int lanes = 8 / sizeof(Lane);
        for (int w = 0; w < 8; ++w) {
            block.word[w] = 0;
            for (int i = lanes - 1; i >= 0; --i)
                block.word[w] = block.word[w] << (8 * sizeof(Lane)) | p[lanes * w + i];
        }
    }
    return block;
}

inline Block loadBlock(const void* p) {
    return loadLanes(static_cast<const uint8_t*>(p));
}

inline Block loadBlock(const char16_t* p) {
    return loadLanes(p);
}

template <class Op>
inline Block eachWord(const Block& a, const Block& b, Op op) {
    Block out;
    for (int w = 0; w < 8; ++w)
        out.word[w] = op(a.word[w], b.word[w]);
    return out;
}

inline Block everyWord(uint64_t v) {
    return {{v, v, v, v, v, v, v, v}};
}

// Flags are the high bit of each lane that compared equal: exact, as no carry crosses lanes.
inline Block sameBytes(const Block& block, uint8_t value) {
    return eachWord(block, everyWord(0x0101010101010101u * value), [](uint64_t x, uint64_t y) {
        constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
        const uint64_t d = x ^ y;
        return ~(((d & low7) + low7) | d | low7);
    });
}

inline Block sameUnits(const Block& block, const Block& other) {
    return eachWord(block, other, [](uint64_t x, uint64_t y) {
        constexpr uint64_t low15 = 0x7fff7fff7fff7fffu;
        const uint64_t d = x ^ y;
        return ~(((d & low15) + low15) | d | low15);
    });
}

inline Block sameUnits(const Block& block, char16_t value) {
    return sameUnits(block, everyWord(0x0001000100010001u * value));
}

inline Block anyOf(const Block& a, const Block& b) {
    return eachWord(a, b, [](uint64_t x, uint64_t y) { return x | y; });
}

inline Block allOf(const Block& a, const Block& b) {
    return eachWord(a, b, [](uint64_t x, uint64_t y) { return x & y; });
}

inline bool anySet(const Block& flags) {
    uint64_t any = 0;
    for (uint64_t word : flags.word)
        any |= word;
    return any != 0;
}

// Gathers the high bits: 8 a word of bytes, 4 a word of units (each product term lands on a bit
// of its own). Flags without one gather nothing.
inline uint64_t byteBits(const Block& flags) {
    if (!anySet(flags)) return 0;
    uint64_t bits = 0;
    for (int w = 0; w < 8; ++w)
        bits |= ((flags.word[w] >> 7) * 0x0102040810204080u) >> 56 << (8 * w);
    return bits;
}

inline uint32_t unitBits(const Block& flags) {
    uint32_t bits = 0;
    for (int w = 0; w < 8; ++w)
        bits |= uint32_t(((flags.word[w] >> 15) * 0x0000200040008001u) >> 45 & 0xf) << (4 * w);
    return bits;
}
#endif

// The bits below bit count: none for count 0 or less, all 64 for 64 or more.
inline uint64_t bitsBelow(int64_t count) {
    if (count <= 0) return 0;
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}
