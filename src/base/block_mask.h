// block_mask.h - which bytes of a 64-byte block (or of 16 bytes, for a search that mostly ends
// within a few), or which units of a block of 32 16-bit units, equal a value, as a mask: one bit
// each, bit i for the i-th byte or unit. The searches of the chat
// log and of the stats line are written once over these; only this header knows the instruction
// set. SSE2 is the x86-64 baseline. Other processors, and builds that define
// TALLYMOOR_PLAIN_SEARCH, take the portable form: 8 bytes (4 units) to a 64-bit word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if !defined(TALLYMOOR_PLAIN_SEARCH) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#include <emmintrin.h>
#define TALLYMOOR_SSE2 1
#endif

// A block of size bytes (64, or 16 for a search that mostly ends within a few), size / 2 units,
// or of flags: lanes set whole where a comparison held. The comparisons give flags, which combine
// lane by lane before they become bits, once.
#ifdef TALLYMOOR_SSE2
template <int size>
struct BlockOf {
    static constexpr int parts = size / 16;
    __m128i part[parts];
};

// The block whose part i is part(i), built without a loop, so that a search's block ops stay
// few and inline.
template <int size, class Part>
inline BlockOf<size> eachPart(Part part) {
    return [&]<std::size_t... i>(std::index_sequence<i...>) {
        return BlockOf<size>{{part(int(i))...}};
    }
    (std::make_index_sequence<size / 16>());
}

// The size bytes (size / 2 units) from p on; p needs no alignment.
template <int size = 64>
inline BlockOf<size> loadBlock(const void* p) {
    return eachPart<size>(
        [p](int i) { return _mm_loadu_si128(static_cast<const __m128i*>(p) + i); });
}

// op on the parts of a and b, part by part.
template <int size, class Op>
inline BlockOf<size> eachPart(const BlockOf<size>& a, const BlockOf<size>& b, Op op) {
    return eachPart<size>([&](int i) { return op(a.part[i], b.part[i]); });
}

template <int size>
inline BlockOf<size> everyPart(__m128i v) {
    return eachPart<size>([v](int) { return v; });
}

// Flags of the bytes of block that equal value; of its units that equal value, or the units of
// other in the same place; and flags set in either or both of two.
template <int size>
inline BlockOf<size> sameBytes(const BlockOf<size>& block, uint8_t value) {
    return eachPart(block, everyPart<size>(_mm_set1_epi8(char(value))),
                    [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(x, y); });
}

template <int size>
inline BlockOf<size> sameUnits(const BlockOf<size>& block, const BlockOf<size>& other) {
    return eachPart(block, other, [](__m128i x, __m128i y) { return _mm_cmpeq_epi16(x, y); });
}

template <int size>
inline BlockOf<size> sameUnits(const BlockOf<size>& block, char16_t value) {
    return sameUnits(block, everyPart<size>(_mm_set1_epi16(short(value))));
}

template <int size>
inline BlockOf<size> anyOf(const BlockOf<size>& a, const BlockOf<size>& b) {
    return eachPart(a, b, [](__m128i x, __m128i y) { return _mm_or_si128(x, y); });
}

template <int size>
inline BlockOf<size> allOf(const BlockOf<size>& a, const BlockOf<size>& b) {
    return eachPart(a, b, [](__m128i x, __m128i y) { return _mm_and_si128(x, y); });
}

// Whether any flag is set: one movemask.
template <int size>
inline bool anySet(const BlockOf<size>& flags) {
    __m128i any = flags.part[0];
    for (int i = 1; i < flags.parts; ++i)
        any = _mm_or_si128(any, flags.part[i]);
    return _mm_movemask_epi8(any) != 0;
}

// Bit i set where byte flag i is set; flags without one cost one movemask.
template <int size>
inline uint64_t byteBits(const BlockOf<size>& flags) {
    if (flags.parts > 1 && !anySet(flags)) return 0;
    uint64_t bits = 0;
    for (int i = 0; i < flags.parts; ++i)
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(flags.part[i]))) << (16 * i);
    return bits;
}

// Bit i set where unit flag i is set.
inline uint32_t unitBits(const BlockOf<64>& flags) {
    const auto low = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(flags.part[0], flags.part[1])));
    const auto high = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(flags.part[2], flags.part[3])));
    return low | high << 16;
}
#else
template <int size>
struct BlockOf {
    static constexpr int words = size / 8;
    uint64_t
        word[words];  // byte i is byte i % 8 of word i / 8 from the low end (unit i: of word i / 4)
};

// On a little-endian processor a word's lanes are its bytes (units) in memory order as they are;
// elsewhere they are put in that order one by one.
template <int size, class Lane>
inline BlockOf<size> loadLanes(const Lane* p) {
    BlockOf<size> block;
    std::memcpy(block.word, p, sizeof block.word);
    if constexpr (std::endian::native != std::endian::little) {
        constexpr int lanes = 8 / sizeof(Lane);
        for (int w = 0; w < block.words; ++w) {
            block.word[w] = 0;
            for (int i = lanes - 1; i >= 0; --i)
                block.word[w] = block.word[w] << (8 * sizeof(Lane)) | p[lanes * w + i];
        }
    }
    return block;
}

template <int size = 64>
inline BlockOf<size> loadBlock(const void* p) {
    return loadLanes<size>(static_cast<const uint8_t*>(p));
}

template <int size = 64>
inline BlockOf<size> loadBlock(const char16_t* p) {
    return loadLanes<size>(p);
}

template <int size, class Op>
inline BlockOf<size> eachWord(const BlockOf<size>& a, const BlockOf<size>& b, Op op) {
    BlockOf<size> out;
    for (int w = 0; w < out.words; ++w)
        out.word[w] = op(a.word[w], b.word[w]);
    return out;
}

template <int size>
inline BlockOf<size> everyWord(uint64_t v) {
    BlockOf<size> out;
    for (uint64_t& word : out.word)
        word = v;
    return out;
}

// Flags are the high bit of each lane that compared equal: exact, as no carry crosses lanes.
template <int size>
inline BlockOf<size> sameBytes(const BlockOf<size>& block, uint8_t value) {
    return eachWord(block, everyWord<size>(0x0101010101010101u * value),
                    [](uint64_t x, uint64_t y) {
                        constexpr uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
                        const uint64_t d = x ^ y;
                        return ~(((d & low7) + low7) | d | low7);
                    });
}

template <int size>
inline BlockOf<size> sameUnits(const BlockOf<size>& block, const BlockOf<size>& other) {
    return eachWord(block, other, [](uint64_t x, uint64_t y) {
        constexpr uint64_t low15 = 0x7fff7fff7fff7fffu;
        const uint64_t d = x ^ y;
        return ~(((d & low15) + low15) | d | low15);
    });
}

template <int size>
inline BlockOf<size> sameUnits(const BlockOf<size>& block, char16_t value) {
    return sameUnits(block, everyWord<size>(0x0001000100010001u * value));
}

template <int size>
inline BlockOf<size> anyOf(const BlockOf<size>& a, const BlockOf<size>& b) {
    return eachWord(a, b, [](uint64_t x, uint64_t y) { return x | y; });
}

template <int size>
inline BlockOf<size> allOf(const BlockOf<size>& a, const BlockOf<size>& b) {
    return eachWord(a, b, [](uint64_t x, uint64_t y) { return x & y; });
}

template <int size>
inline bool anySet(const BlockOf<size>& flags) {
    uint64_t any = 0;
    for (uint64_t word : flags.word)
        any |= word;
    return any != 0;
}

// Gathers the high bits: 8 a word of bytes, 4 a word of units (each product term lands on a bit
// of its own). Flags without one gather nothing.
template <int size>
inline uint64_t byteBits(const BlockOf<size>& flags) {
    if (!anySet(flags)) return 0;
    uint64_t bits = 0;
    for (int w = 0; w < flags.words; ++w)
        bits |= ((flags.word[w] >> 7) * 0x0102040810204080u) >> 56 << (8 * w);
    return bits;
}

inline uint32_t unitBits(const BlockOf<64>& flags) {
    uint32_t bits = 0;
    for (int w = 0; w < 8; ++w)
        bits |= uint32_t(((flags.word[w] >> 15) * 0x0000200040008001u) >> 45 & 0xf) << (4 * w);
    return bits;
}
#endif

using Block = BlockOf<64>;

// How a function that builds one mask of a block is best called from a search loop: inline where
// a block is four vector registers; out of line in the portable form, whose block of eight words
// inlined into a loop leaves it short of registers (docs/benchmarks.md).
#if defined(TALLYMOOR_SSE2)
#define TALLYMOOR_MASK_FUNCTION inline
#elif defined(_MSC_VER)
#define TALLYMOOR_MASK_FUNCTION __declspec(noinline)
#else
#define TALLYMOOR_MASK_FUNCTION __attribute__((noinline))
#endif

// The bits below bit count: none for count 0 or less, all 64 for 64 or more.
inline uint64_t bitsBelow(int64_t count) {
    if (count <= 0) return 0;
    return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1;
}
