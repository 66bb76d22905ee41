#include "tools/quarnel-replay/sample_scene.h"

#include "core/core_config.h"
#include "core/lifecycle.h"
#include "tools/quarnel-replay/headless_host.h"

#include <cstring>
#include <vector>

namespace {

using layout = sample_scene_layout;
using list = std::vector<uint32_t>;

void add(list& l, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        l.push_back(w);
}

uint32_t q(uint32_t pixels) { return pixels << 2; } // 10.2 and 11.2 coordinates

void sync_full(list& l) { add(l, {0x29000000, 0}); }
void sync_pipe(list& l) { add(l, {0x27000000, 0}); }
void sync_load(list& l) { add(l, {0x26000000, 0}); }

// format 0 (RGBA), size 2 (16 bit).
void set_color_image(list& l, uint32_t address) { add(l, {0x3F100000 | (layout::width - 1), address}); }
void set_mask_image(list& l, uint32_t address) { add(l, {0x3E000000, address}); }
void set_scissor(list& l) { add(l, {0x2D000000, (q(layout::width) << 12) | q(layout::height)}); }
void set_fill_color(list& l, uint32_t c) { add(l, {0x37000000, c}); }

// Fill mode; one-cycle mode with the texture filter passing texels through
// (bi_lerp0 and bi_lerp1, bits 11..10) and no dither (bits 7..4 all set), so the
// picture does not depend on the noise generator, optionally with the depth test and update.
void fill_mode(list& l) { add(l, {0x2F300000, 0}); }
void one_cycle_mode(list& l, bool depth) { add(l, {0x2F000CF0, depth ? 0x30u : 0u}); }

// (A - B) * C + D with A, B and C zero: the colour and alpha are input D.
void combine_adder(list& l, uint32_t rgb_d, uint32_t alpha_d)
{
    uint32_t w0 = (15u << 20) | (31u << 15) | (7u << 12) | (7u << 9) | (15u << 5) | 31u;
    uint32_t w1 = (15u << 28) | (15u << 24) | (7u << 21) | (7u << 18) | (rgb_d << 15) | (7u << 12) |
                  (alpha_d << 9) | (rgb_d << 6) | (7u << 3) | alpha_d;
    add(l, {0x3C000000 | w0, w1});
}

void fill_rectangle(list& l, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    add(l, {0x36000000 | (q(x1) << 12) | q(y1), (q(x0) << 12) | q(y0)});
}

// A left-major triangle from (x, top) down to bottom: a vertical left edge and a
// right edge that moves `slope` pixels (16.16) per line, shaded red to green with
// a depth that grows downwards.
void shaded_triangle(list& l, uint32_t x, uint32_t top, uint32_t bottom, int32_t slope, uint32_t z_start)
{
    uint32_t yl = q(bottom), ym = q(bottom), yh = q(top);
    uint32_t x16 = x << 16;
    add(l, {0x0D000000 | (1u << 23) | yl, (ym << 16) | yh,
            x16, 0,                               // low edge (unused: ym is the bottom)
            x16, 0,                               // major edge, vertical
            x16, static_cast<uint32_t>(slope)});  // middle edge
    // Shade: integer words 8..11, 16..19; fraction words four later.
    uint32_t r = 250, g = 0, b = 40, a = 255;
    add(l, {(r << 16) | g, (b << 16) | a,
            (0u << 16) | 1u, 0,                   // drdx 0, dgdx 1.0; dbdx 0, dadx 0
            0, 0, 0, 0,                           // fraction words of the four above
            0xFFFF0000, 0x00000000,               // drde -1.0, dgde 0; dbde 0.5 (fraction below), dade 0
            0xFFFF0000, 0x00000000,               // drdy, dgdy; dbdy, dady
            0, 0x80000000, 0, 0x80000000});       // fractions: dbde 0.5, dbdy 0.5
    add(l, {z_start, 0, 0x00200000, 0x00200000}); // z, dzdx, dzde, dzdy
}

// The texture unit's share: image, load tile 7, render tile 0, a 4x magnified rectangle.
void textured_square(list& l, uint32_t x, uint32_t y)
{
    uint32_t line = 16 * 2 / 8; // 64-bit TMEM words per texture row
    add(l, {0x3D100000 | (16 - 1), layout::texture});
    add(l, {0x35100000 | (line << 9), 0x07000000});
    sync_load(l);
    add(l, {0x34000000, 0x07000000 | (q(15) << 12) | q(15)});
    sync_pipe(l);
    add(l, {0x35100000 | (line << 9), 0x00000000});
    add(l, {0x32000000, (q(15) << 12) | q(15)});
    combine_adder(l, 1, 1); // texel 0
    // Texture_Rectangle: s = t = 0, a quarter texel per pixel (s5.10).
    add(l, {0x24000000 | (q(x + 64) << 12) | q(y + 64), (q(x) << 12) | q(y), 0, (0x100u << 16) | 0x100u});
}

void place_texture(headless_host& host)
{
    // A 16 x 16 checkerboard of two colours with a diagonal stripe.
    for (uint32_t ty = 0; ty < 16; ty++)
        for (uint32_t tx = 0; tx < 16; tx += 2) {
            auto texel = [&](uint32_t x) -> uint32_t {
                if (x == ty)
                    return 0xFFFF; // white, opaque
                return ((x / 4 + ty / 4) & 1) ? 0xF801 : 0x07C1; // red / green
            };
            uint32_t address = layout::texture + (ty * 16 + tx) * 2;
            host.rdram[address / 4] = (texel(tx) << 16) | texel(tx + 1);
        }
}

void run(headless_host& host, const list& l)
{
    std::memcpy(&host.rdram[layout::lists / 4], l.data(), l.size() * 4);
    host.run_list(layout::lists, static_cast<uint32_t>(l.size()));
}

void set_vi_registers(headless_host& host)
{
    // NTSC, 320 x 240, 16-bit colour with gamma and the resampling filter; no VI
    // dither, whose random seed is per worker, so every worker count shows the same picture.
    const uint32_t regs[14] = {0x0000320A, layout::color_image, layout::width, 2,          0,
                               0x03E52239, 0x0000020D,          0x00000C15,    0x0C150C15, 0x006C02EC,
                               0x002501FF, 0x000E0204,          0x00000200,    0x00000400};
    std::memcpy(host.vi, regs, sizeof regs);
}

void set_tracing(headless_host& host, bool on, uint32_t num_workers)
{
    core_config c = g_core_config;
    c.num_workers = num_workers; // the count to restore when tracing stops
    c.trace_enabled = on;
    core_set_pending_config(c);
    list l;
    sync_full(l);
    run(host, l);
}

} // namespace

void sample_scene_record(headless_host& host, uint32_t num_workers)
{
    // The host keeps the ROM header as host-order words: byte A at index A ^ 3.
    const size_t name_length = std::strlen(sample_scene_rom_name);
    for (uint32_t i = 0; i < 20; i++)
        host.header[(32 + i) ^ 3] = i < name_length ? static_cast<uint8_t>(sample_scene_rom_name[i]) : ' ';
    for (uint32_t i = 0; i < 4; i++)
        host.header[(59 + i) ^ 3] = static_cast<uint8_t>("NQSE"[i]);
    core_config config{};
    config.num_workers = num_workers;
    host.start(config);
    place_texture(host);
    set_tracing(host, true, num_workers);

    for (uint32_t frame = 0; frame < layout::frames; frame++) {
        list l;
        set_scissor(l);
        // Clear the depth buffer, then the colour image.
        fill_mode(l);
        set_color_image(l, layout::depth_image);
        set_fill_color(l, 0xFFFCFFFC);
        fill_rectangle(l, 0, 0, layout::width - 1, layout::height - 1);
        sync_pipe(l);
        set_color_image(l, layout::color_image);
        set_mask_image(l, layout::depth_image);
        set_fill_color(l, 0x00190019); // dark blue
        fill_rectangle(l, 0, 0, layout::width - 1, layout::height - 1);
        // A bar that moves from frame to frame.
        set_fill_color(l, 0xFFC1FFC1); // yellow
        fill_rectangle(l, 20 + frame * 40, 200, 99 + frame * 40, 219);
        sync_pipe(l);
        // Two shaded triangles that cross in depth.
        one_cycle_mode(l, true);
        combine_adder(l, 4, 4); // shade
        shaded_triangle(l, 40, 30, 190, 0x00018000, 0x40000000);
        shaded_triangle(l, 100, 60, 180, 0x00010000, 0x20000000);
        // A textured square, loaded again each frame with the same texels.
        one_cycle_mode(l, false);
        textured_square(l, 220 - frame * 8, 40);
        sync_full(l);
        run(host, l);

        set_vi_registers(host);
        core_update_screen();
    }
    set_tracing(host, false, num_workers);
}
