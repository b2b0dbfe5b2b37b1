// block_mask_test - the block masks against a byte-by-byte reading, on blocks built from the
// values beside the one looked for (one bit apart, one apart, the high bit flipped), where a
// mask built from word arithmetic would let a carry or a borrow mark a byte that differs.

#include "block_mask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

// The portable form runs the same tests under a name of its own.
#ifdef TALLYMOOR_PLAIN_SEARCH
#define BLOCK_MASK_SUITE BlockMaskPlain
#else
#define BLOCK_MASK_SUITE BlockMask
#endif

template <class Lane>
static std::vector<Lane> neighbours(Lane value, Lane other) {
    const Lane high = Lane(Lane(~Lane(0)) / 2 + 1);
    return {value,           other,           Lane(value + 1),
            Lane(value - 1), Lane(value ^ 1), Lane(value ^ high),
            Lane(0),         Lane(~Lane(0))};
}

// count lanes drawn from choices at random, from an odd place in a buffer (loads need no
// alignment).
template <class Lane>
static const Lane* randomLanes(std::vector<Lane>& storage, const std::vector<Lane>& choices,
                               size_t count, std::mt19937& random) {
    storage.assign(count + 3, Lane(0));
    for (size_t i = 0; i < count; ++i)
        storage[i + 3] = choices[random() % choices.size()];
    return storage.data() + 3;
}

TEST(BLOCK_MASK_SUITE, SameBytesFlagsTheBytesOfTheValueAndNoOther) {
    std::mt19937 random(21);
    const uint8_t values[][2] = {{0, '\n'}, {'\n', 0},    {'A', 'A'},   {1, 0x80},
                                 {0x7f, 0}, {0x80, 0x7f}, {0xff, 0xfe}, {']', ' '}};
    std::vector<uint8_t> storage;
    for (const auto& pair : values) {
        const uint8_t value = pair[0], other = pair[1];
        for (int round = 0; round < 2000; ++round) {
            const uint8_t* bytes = randomLanes(storage, neighbours(value, other), 64, random);
            uint64_t one = 0, either = 0;
            for (int i = 0; i < 64; ++i) {
                one |= uint64_t(bytes[i] == value) << i;
                either |= uint64_t(bytes[i] == value || bytes[i] == other) << i;
            }
            const Block block = loadBlock(bytes);
            ASSERT_EQ(byteBits(sameBytes(block, value)), one) << int(value) << " round " << round;
            ASSERT_EQ(byteBits(anyOf(sameBytes(block, value), sameBytes(block, other))), either)
                << int(value) << "/" << int(other);
            ASSERT_EQ(byteBits(allOf(sameBytes(block, value), sameBytes(block, other))),
                      value == other ? one : 0);
            const BlockOf<16> first = loadBlock<16>(bytes);  // the narrow block: the low 16 bits
            ASSERT_EQ(byteBits(sameBytes(first, value)), one & 0xffff);
            ASSERT_EQ(byteBits(anyOf(sameBytes(first, value), sameBytes(first, other))),
                      either & 0xffff);
        }
    }
}

TEST(BLOCK_MASK_SUITE, SameUnitsFlagsTheUnitsOfTheValueOrOfTheOtherBlock) {
    std::mt19937 random(21);
    // Units whose low or high byte alone matches, and the extremes.
    const char16_t values[] = {u' ', u'\0', 0x2020, 0x7fff, 0x8000, 0xffff, 0x00ff, 0xff00};
    std::vector<char16_t> storage, others;
    for (const char16_t value : values) {
        std::vector<char16_t> choices = neighbours<char16_t>(value, char16_t(value ^ 0xff00));
        choices.push_back(char16_t(value ^ 0x00ff));
        for (int round = 0; round < 2000; ++round) {
            const char16_t* units = randomLanes(storage, choices, 32, random);
            const char16_t* other = randomLanes(others, choices, 32, random);
            uint32_t same = 0, alike = 0;
            for (int i = 0; i < 32; ++i) {
                same |= uint32_t(units[i] == value) << i;
                alike |= uint32_t(units[i] == other[i]) << i;
            }
            const Block block = loadBlock(units);
            ASSERT_EQ(unitBits(sameUnits(block, value)), same) << int(value) << " round " << round;
            ASSERT_EQ(unitBits(sameUnits(block, loadBlock(other))), alike) << int(value);
        }
    }
}

TEST(BLOCK_MASK_SUITE, BitsBelowCoversNoneToAll) {
    const struct {
        int64_t count;
        uint64_t bits;
    } cases[] = {{-64, 0},           {-1, 0},           {0, 0}, {1, 1}, {63, ~uint64_t(0) >> 1},
                 {64, ~uint64_t(0)}, {65, ~uint64_t(0)}};
    for (const auto& c : cases)
        EXPECT_EQ(bitsBelow(c.count), c.bits) << c.count;
}
