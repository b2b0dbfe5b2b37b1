// block_mask.h - which bytes of a 64-byte block, or which units of a block of 32 16-bit units,
// equal a value: one bit each, bit i for the i-th byte or unit. The searches of the chat log and
// of the stats line are written once over these; only this header knows the instruction set.
// SSE2 is the x86-64 baseline. Other processors, and builds that define TALLYMOOR_PLAIN_SEARCH,
// take the portable form: 8 bytes (4 units) to a 64-bit word.
#pragma once

#include <cstdint>

#if !defined(TALLYMOOR_PLAIN_SEARCH) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#include <emmintrin.h>
#define TALLYMOOR_SSE2 1
#endif

#ifdef TALLYMOOR_SSE2
struct ByteBlock {
    __m128i part[4];
};
using UnitBlock = ByteBlock;

// The 64 bytes from p on; p needs no alignment.
inline ByteBlock loadBytes(const void* p) {
    const auto* at = static_cast<const __m128i*>(p);
    return {{_mm_loadu_si128(at), _mm_loadu_si128(at + 1), _mm_loadu_si128(at + 2),
             _mm_loadu_si128(at + 3)}};
}

inline UnitBlock loadUnits(const char16_t* p) {
    return loadBytes(p);
}

// Lanes of 0xff bytes (or 0xffff units) to their bits; a block without one costs one movemask.
inline uint64_t byteBits(const __m128i (&same)[4]) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(same[0], same[1]), _mm_or_si128(same[2], same[3]));
    if (_mm_movemask_epi8(any) == 0) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(same[i]))) << (16 * i);
    return bits;
}

inline uint32_t unitBits(const __m128i (&same)[4]) {
    const auto low = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(same[0], same[1])));
    const auto high = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(same[2], same[3])));
    return low | high << 16;
}

// Bit i set where byte i equals value, or other.
inline uint64_t equalBytes(const ByteBlock& block, uint8_t value) {
    const __m128i v = _mm_set1_epi8(char(value));
    __m128i same[4];
    for (int i = 0; i < 4; ++i)
        same[i] = _mm_cmpeq_epi8(block.part[i], v);
    return byteBits(same);
}

inline uint64_t equalBytes(const ByteBlock& block, uint8_t value, uint8_t other) {
    const __m128i v = _mm_set1_epi8(char(value)), o = _mm_set1_epi8(char(other));
    __m128i same[4];
    for (int i = 0; i < 4; ++i)
        same[i] = _mm_or_si128(_mm_cmpeq_epi8(block.part[i], v), _mm_cmpeq_epi8(block.part[i], o));
    return byteBits(same);
}

// Bit i set where unit i equals value; or, of two blocks, where their units i are equal.
inline uint32_t equalUnits(const UnitBlock& block, char16_t value) {
    const __m128i v = _mm_set1_epi16(short(value));
    __m128i same[4];
    for (int i = 0; i < 4; ++i)
        same[i] = _mm_cmpeq_epi16(block.part[i], v);
    return unitBits(same);
}

inline uint32_t equalUnits(const UnitBlock& a, const UnitBlock& b) {
    __m128i same[4];
    for (int i = 0; i < 4; ++i)
        same[i] = _mm_cmpeq_epi16(a.part[i], b.part[i]);
    return unitBits(same);
}
#else
struct ByteBlock {
    uint64_t word[8];  // byte i of the block is byte i % 8 of word i / 8, from the low end
};
using UnitBlock = ByteBlock;

inline ByteBlock loadBytes(const void* p) {
    const auto* at = static_cast<const uint8_t*>(p);
    ByteBlock block;
    for (int w = 0; w < 8; ++w) {
        uint64_t word = 0;
        for (int i = 7; i >= 0; --i)
            word = word << 8 | at[8 * w + i];
        block.word[w] = word;
    }
    return block;
}

inline UnitBlock loadUnits(const char16_t* p) {
    UnitBlock block;
    for (int w = 0; w < 8; ++w) {
        uint64_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = word << 16 | p[4 * w + i];
        block.word[w] = word;
    }
    return block;
}

constexpr uint64_t byteLow7 = 0x7f7f7f7f7f7f7f7fu, unitLow15 = 0x7fff7fff7fff7fffu;

// The high bit of each byte (or unit) of x that is zero, and no other bit: exact, no carries
// between lanes.
inline uint64_t zeroBytes(uint64_t x) {
    return ~(((x & byteLow7) + byteLow7) | x | byteLow7);
}

inline uint64_t zeroUnits(uint64_t x) {
    return ~(((x & unitLow15) + unitLow15) | x | unitLow15);
}

// Gathers the high bits of the lanes: 8 bits a word of bytes, 4 a word of units (each product
// term lands on a bit of its own). A block without one gathers nothing.
inline uint64_t byteBits(const uint64_t (&high)[8]) {
    uint64_t any = 0;
    for (uint64_t h : high)
        any |= h;
    if (any == 0) return 0;
    uint64_t bits = 0;
    for (int w = 0; w < 8; ++w)
        bits |= ((high[w] >> 7) * 0x0102040810204080u) >> 56 << (8 * w);
    return bits;
}

inline uint32_t unitBits(const uint64_t (&high)[8]) {
    uint32_t bits = 0;
    for (int w = 0; w < 8; ++w)
        bits |= uint32_t(((high[w] >> 15) * 0x0000200040008001u) >> 45 & 0xf) << (4 * w);
    return bits;
}

inline uint64_t equalBytes(const ByteBlock& block, uint8_t value) {
    uint64_t high[8];
    for (int w = 0; w < 8; ++w)
        high[w] = zeroBytes(block.word[w] ^ (0x0101010101010101u * value));
    return byteBits(high);
}

inline uint64_t equalBytes(const ByteBlock& block, uint8_t value, uint8_t other) {
    uint64_t high[8];
    for (int w = 0; w < 8; ++w)
        high[w] = zeroBytes(block.word[w] ^ (0x0101010101010101u * value)) |
                  zeroBytes(block.word[w] ^ (0x0101010101010101u * other));
    return byteBits(high);
}

inline uint32_t equalUnits(const UnitBlock& block, char16_t value) {
    uint64_t high[8];
    for (int w = 0; w < 8; ++w)
        high[w] = zeroUnits(block.word[w] ^ (0x0001000100010001u * value));
    return unitBits(high);
}

inline uint32_t equalUnits(const UnitBlock& a, const UnitBlock& b) {
    uint64_t high[8];
    for (int w = 0; w < 8; ++w)
        high[w] = zeroUnits(a.word[w] ^ b.word[w]);
    return unitBits(high);
}
#endif

// The bits below bit count: none for count 0 or less, all 64 for 64 or more.
inline uint64_t bitsBelow(int64_t count) {
    if (count <= 0) return 0;
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}
