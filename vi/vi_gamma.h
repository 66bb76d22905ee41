// The VI's gamma stage: gamma correction by square root, optionally dithered
// by a per-worker random generator, run on every output pixel.
#pragma once
#include <cstdint>

// Entry i: 2 * isqrt(64 * i).
extern uint8_t vi_gamma[256];
// Entry i: 2 * isqrt(i); indexed by an 8-bit component with 6 random bits below it.
extern uint8_t vi_gamma_dither[16384];

// vi_gamma placed in an output pixel: entry i of [0], [1], [2] is vi_gamma[i]
// shifted to the red, green and blue byte of 0x00RRGGBB.
extern uint32_t vi_gamma_placed[3][256];

// Builds the tables (idempotent).
void vi_gamma_build_tables();

// The calling worker's gamma-dither seed (initially 1), separate from the
// pipeline's noise seed. Worker code loads it once per line and stores it back.
uint32_t& vi_gamma_seed();
// Sets the calling thread's seed back to 1.
void vi_gamma_reset_seed();

// gamma_mode: 0 none, 1 dither only, 2 gamma only, 3 gamma with dither.
// The seed advances once per pixel in modes 1 and 3.
template <uint32_t gamma_mode>
inline void vi_apply_gamma(uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& seed)
{
    if constexpr (gamma_mode == 1 || gamma_mode == 3) {
        seed = seed * 214013u + 2531011u;
        uint32_t rnd = (seed >> 16) & 0x7fff;
        if constexpr (gamma_mode == 1) {
            if (r < 255)
                r += rnd & 1;
            if (g < 255)
                g += (rnd >> 1) & 1;
            if (b < 255)
                b += (rnd >> 2) & 1;
        } else {
            r = vi_gamma_dither[(r << 6) | (rnd & 0x3f)];
            g = vi_gamma_dither[(g << 6) | ((rnd >> 6) & 0x3f)];
            b = vi_gamma_dither[(b << 6) | ((rnd >> 9) & 0x38) | (rnd & 7)];
        }
    } else if constexpr (gamma_mode == 2) {
        r = vi_gamma[r];
        g = vi_gamma[g];
        b = vi_gamma[b];
    }
    (void)seed;
}
