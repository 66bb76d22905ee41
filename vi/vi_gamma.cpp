#include "vi/vi_gamma.h"

uint8_t vi_gamma[256];
uint8_t vi_gamma_dither[16384];
uint32_t vi_gamma_placed[3][256];

namespace {

thread_local uint32_t gamma_seed = 1;

} // namespace

void vi_gamma_build_tables()
{
    // k = isqrt(i), the largest k with k * k <= i, carried along as i grows.
    uint32_t k = 0;
    for (uint32_t i = 0; i < 16384; i++) {
        while ((k + 1) * (k + 1) <= i)
            k++;
        vi_gamma_dither[i] = static_cast<uint8_t>(2 * k);
        if ((i & 63) == 0)
            vi_gamma[i >> 6] = static_cast<uint8_t>(2 * k); // isqrt(64 * (i / 64))
    }
    for (uint32_t i = 0; i < 256; i++) {
        vi_gamma_placed[0][i] = uint32_t{vi_gamma[i]} << 16;
        vi_gamma_placed[1][i] = uint32_t{vi_gamma[i]} << 8;
        vi_gamma_placed[2][i] = vi_gamma[i];
    }
}

uint32_t& vi_gamma_seed() { return gamma_seed; }

void vi_gamma_reset_seed() { gamma_seed = 1; }
