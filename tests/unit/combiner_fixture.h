// Shared fixture for the combiner tests: a private render state with the
// combiner's tables built and its inputs at their power-on references.
#pragma once
#include "rdp/pipeline/combiner.h"
#include "rdp/pipeline/combiner_eval.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// One cycle's eight selector codes.
struct cycle_codes {
    int32_t rgb_a, rgb_b, rgb_c, rgb_d, alpha_a, alpha_b, alpha_c, alpha_d;
};

// Zero everywhere (sub A/B 8, multiplier 16, adder 7; alpha 7).
inline constexpr cycle_codes zero_cycle = {8, 8, 16, 7, 7, 7, 7, 7};

// Encodes a Set_Combine command (id 0x3C) from both cycles' codes, bit 63 being
// the top bit of word 0.
inline void encode_set_combine(const cycle_codes& c0, const cycle_codes& c1, uint32_t w[2])
{
    auto put = [](uint64_t& cmd, int32_t v, int hi, int lo) {
        uint64_t mask = (uint64_t{1} << (hi - lo + 1)) - 1;
        cmd |= (static_cast<uint64_t>(v) & mask) << lo;
    };
    uint64_t cmd = uint64_t{0x3c} << 56;
    put(cmd, c0.rgb_a, 55, 52);
    put(cmd, c0.rgb_c, 51, 47);
    put(cmd, c0.alpha_a, 46, 44);
    put(cmd, c0.alpha_c, 43, 41);
    put(cmd, c1.rgb_a, 40, 37);
    put(cmd, c1.rgb_c, 36, 32);
    put(cmd, c0.rgb_b, 31, 28);
    put(cmd, c1.rgb_b, 27, 24);
    put(cmd, c1.alpha_a, 23, 21);
    put(cmd, c1.alpha_c, 20, 18);
    put(cmd, c0.rgb_d, 17, 15);
    put(cmd, c0.alpha_b, 14, 12);
    put(cmd, c0.alpha_d, 11, 9);
    put(cmd, c1.rgb_d, 8, 6);
    put(cmd, c1.alpha_b, 5, 3);
    put(cmd, c1.alpha_d, 2, 0);
    w[0] = static_cast<uint32_t>(cmd >> 32);
    w[1] = static_cast<uint32_t>(cmd);
}

class combiner_fixture : public ::testing::Test {
protected:
    std::unique_ptr<rdp_state> owner = std::make_unique<rdp_state>();
    rdp_state& st = *owner;

    void SetUp() override
    {
        combiner_build_tables();
        combiner_state_init(st);
    }

    void combine(const cycle_codes& c0, const cycle_codes& c1)
    {
        uint32_t w[2];
        encode_set_combine(c0, c1, w);
        combiner_load_codes(st, w[0], w[1]);
    }
    // One-cycle mode evaluates cycle 1 only.
    void combine_1cycle(const cycle_codes& c1) { combine(zero_cycle, c1); }

    static void set_rgb(color& c, int32_t v) { c.r = c.g = c.b = v; }

    // Runs one one-cycle pixel and returns the coverage as it leaves.
    int32_t pixel_1cycle(int32_t alpha_dither = 0, int32_t coverage = 8)
    {
        combiner_1cycle(st, alpha_dither, coverage);
        return coverage;
    }
};
