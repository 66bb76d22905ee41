// The worker count does not show in what the RDP leaves in memory: after a
// Sync_Full, RDRAM and the hidden bits hold exactly what one worker drawing
// every line in order leaves, whatever the number of workers. The exception is
// the random source (random colour dither, noise alpha dither, the combiner's
// NOISE input, dithered alpha-compare thresholds): what it gives depends on the
// worker count, but a run with a given count repeats bit for bit.
//
// Each scene below provokes one way in which the workers' lines can depend on
// each other; then the fuzz seed corpus of command lists is run the same way.
#include "fatal_collector.h"
#include "command_builder.h"
#include "fake_host.h"

#include "core/line_shares.h"
#include "plugin/messages.h"
#include "plugin/rdram.h"
#include "tests/fuzz/fuzz_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t color_image = 0x100000;
constexpr uint32_t depth_image = 0x200000;
constexpr uint32_t texture_image = 0x300000;
constexpr uint32_t list_address = 0x700000;
constexpr uint32_t canvas_width = 64, canvas_lines = 80;
constexpr uint32_t hidden_bytes = host_memory::rdram_bytes / 2;

constexpr int32_t one = 1 << 16; // 1.0 in 16.16
constexpr uint32_t q(uint32_t pixels) { return pixels << 2; } // 10.2

// ---- What a run leaves, and where two runs first differ -----------------------

struct memory_dump {
    std::vector<uint32_t> rdram; // console words in host order
    std::vector<uint8_t> hidden; // the hidden bits, one byte per halfword
};

// Copies RDRAM and the hidden bits into d (reusing its storage; the core must be open).
void take_dump(const host_memory& h, memory_dump& d)
{
    d.rdram.assign(h.rdram.begin(), h.rdram.end());
    d.hidden.assign(g_rdram.rdram_hidden, g_rdram.rdram_hidden + hidden_bytes);
}

// An image, to name the pixel that a byte address belongs to.
struct image_layout {
    const char* name;
    uint32_t address, width, bytes_per_pixel;
};

std::string hex(uint32_t v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, v);
    return text;
}

std::string locate(uint32_t byte_address, const std::vector<image_layout>& images)
{
    std::string where = "byte " + hex(byte_address, 6);
    for (const image_layout& im : images) {
        const uint32_t row = im.width * im.bytes_per_pixel;
        if (byte_address >= im.address && byte_address < im.address + row * 256) {
            const uint32_t pixel = (byte_address - im.address) / im.bytes_per_pixel;
            where += " (" + std::string(im.name) + " pixel (" + std::to_string(pixel % im.width) + ", " +
                     std::to_string(pixel / im.width) + "))";
            break;
        }
    }
    return where;
}

// Calls fn(i) for every index where the two vectors differ, in order, looking
// at whole chunks first (most of the 12 MiB is equal).
template <typename T, typename F>
void for_each_difference(const std::vector<T>& a, const std::vector<T>& b, F&& fn)
{
    constexpr size_t chunk = 4096;
    for (size_t at = 0; at < a.size(); at += chunk) {
        const size_t n = std::min(chunk, a.size() - at);
        if (std::memcmp(a.data() + at, b.data() + at, n * sizeof(T)) == 0)
            continue;
        for (size_t i = at; i < at + n; i++)
            if (a[i] != b[i])
                fn(i);
    }
}

// Equal, or the first differing RDRAM byte and hidden-bit entry (console
// addresses, with the pixel they belong to) and how many differ.
::testing::AssertionResult same_dump(const memory_dump& expected, const memory_dump& actual,
                                     const std::vector<image_layout>& images)
{
    size_t bytes = 0, hidden = 0;
    std::string first_byte, first_hidden;
    for_each_difference(expected.rdram, actual.rdram, [&](size_t w) {
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t e = (expected.rdram[w] >> (24 - 8 * k)) & 0xff, a = (actual.rdram[w] >> (24 - 8 * k)) & 0xff;
            if (e != a && bytes++ == 0)
                first_byte = "RDRAM " + locate(static_cast<uint32_t>(w * 4 + k), images) + ": expected " + hex(e, 2) +
                             ", found " + hex(a, 2);
        }
    });
    for_each_difference(expected.hidden, actual.hidden, [&](size_t i) {
        if (hidden++ == 0)
            first_hidden = "hidden bits of the halfword at " + locate(static_cast<uint32_t>(i * 2), images) +
                           ": expected " + std::to_string(expected.hidden[i]) + ", found " +
                           std::to_string(actual.hidden[i]);
    });
    if (bytes == 0 && hidden == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (bytes)
        failure << "first difference at " << first_byte << "; ";
    if (hidden)
        failure << "first hidden-bit difference at " << first_hidden << "; ";
    failure << bytes << " RDRAM bytes and " << hidden << " hidden-bit entries differ";
    return failure;
}

// RDRAM bytes and hidden-bit entries that differ.
size_t bytes_changed(const memory_dump& before, const memory_dump& after)
{
    size_t n = 0;
    for_each_difference(before.rdram, after.rdram, [&](size_t w) {
        for (uint32_t diff = before.rdram[w] ^ after.rdram[w]; diff != 0; diff >>= 8)
            n += (diff & 0xff) != 0;
    });
    for_each_difference(before.hidden, after.hidden, [&](size_t) { n++; });
    return n;
}

// ---- The scenes' host ---------------------------------------------------------

uint32_t noise_word(uint32_t i)
{
    uint32_t x = i * 0x9e3779b9u + 0x7f4a7c15u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    x *= 0x297a2d39u;
    x ^= x >> 15;
    return x;
}

// Every scene starts on the same memory: colour and texture areas of noise, and
// a depth buffer at the farthest depth (every pixel passes) whose slope codes
// vary from pixel to pixel.
void paint_memory(fake_host& h)
{
    for (uint32_t a = color_image; a < color_image + 0x20000; a += 4)
        h.put_word(a, noise_word(a));
    for (uint32_t a = texture_image; a < texture_image + 0x4000; a += 4)
        h.put_word(a, noise_word(a));
    for (uint32_t a = depth_image; a < depth_image + 0x8000; a += 4)
        h.put_word(a, 0xfffcfffcu | (noise_word(a) & 0x00030003u));
}
void paint_hidden_bits()
{
    for (uint32_t i = depth_image / 2; i < (depth_image + 0x8000) / 2; i++)
        rdram_write_hidden(i, static_cast<uint8_t>(noise_word(i) >> 7) & 3);
}

// The scenes' host, one per test: every run starts the core afresh on freshly
// painted memory and cleared registers, and ends by closing the core and
// emptying the intake, so that nothing of one run reaches the next.
class scene_host : public fake_host {
public:
    // Runs the list (then a Sync_Full) with the given worker count, their lines
    // shared in proportion to `shares` when given; out gets the memory it leaves.
    void run(const cmd::words& list, uint32_t workers, memory_dump& out, const std::vector<double>& shares = {})
    {
        std::memset(rdram.data(), 0, rdram.size() * sizeof rdram[0]);
        std::memset(dmem, 0, sizeof dmem);
        std::memset(dpc, 0, sizeof dpc);
        std::memset(vi, 0, sizeof vi);
        mi_intr = 0;
        paint_memory(*this);
        start(workers);
        if (!shares.empty())
            line_shares_set(shares.data(), workers);
        paint_hidden_bits();
        run_list(cmd::list({list, cmd::sync_full()}), list_address);
        take_dump(*this, out);
        core_close();
        rdp_intake_reset();
    }
};

// What a run that draws nothing leaves.
const memory_dump& untouched_memory(scene_host& h)
{
    static const memory_dump d = [&h] {
        memory_dump out;
        h.run({}, 1, out);
        return out;
    }();
    return d;
}

// ---- Command builders ---------------------------------------------------------

using cmd::combine_fields;
using cmd::set_combine;

// Selector codes.
constexpr uint32_t cc_combined = 0, cc_texel0 = 1, cc_shade = 4, cc_noise = 7, cc_env_alpha = 12;
constexpr uint32_t ac_combined = 0, ac_texel0 = 1, ac_prim = 3, ac_shade = 4, ac_env = 5;

// The same colour and alpha input added in both cycles.
cmd::words combine_pass(uint32_t rgb, uint32_t alpha)
{
    return set_combine({.rgb_d0 = rgb, .alpha_d0 = alpha, .rgb_d1 = rgb, .alpha_d1 = alpha});
}

// (shade - combined) * env alpha + combined: each pixel moves the previous
// pixel's combined colour and alpha part of the way towards its shade.
cmd::words combine_towards_shade()
{
    return set_combine({.rgb_a1 = cc_shade, .rgb_b1 = cc_combined, .rgb_c1 = cc_env_alpha, .rgb_d1 = cc_combined,
                        .alpha_a1 = ac_shade, .alpha_b1 = ac_combined, .alpha_c1 = ac_env, .alpha_d1 = ac_combined});
}

cmd::mode_fields modes(int32_t cycle_type)
{
    return {.cycle_type = cycle_type, .rgb_dither_sel = 3, .alpha_dither_sel = 3};
}

// Colour image, depth image and scissor (canvas_lines tall).
cmd::words frame(uint32_t size = 2, uint32_t width = canvas_width, uint32_t scissor_width = canvas_width)
{
    return cmd::list({cmd::set_color_image({.size = size, .width = width, .address = color_image}),
                      cmd::set_mask_image(depth_image),
                      cmd::set_scissor({.xh = 0, .yh = 0, .xl = q(scissor_width), .yl = q(canvas_lines)})});
}

using cmd::set_texture_image;
using cmd::set_tile;
using cmd::tile_command;
cmd::words set_tile_size(uint32_t tile, uint32_t sh, uint32_t th) { return tile_command(0x32, tile, 0, 0, sh, th); }
cmd::words load_tile(uint32_t tile, uint32_t sh, uint32_t th) { return tile_command(0x34, tile, 0, 0, sh, th); }
cmd::words load_block(uint32_t tile, uint32_t texels, uint32_t dxt) { return tile_command(0x33, tile, 0, 0, texels - 1, dxt); }
cmd::words load_tlut(uint32_t tile, uint32_t entries) { return tile_command(0x30, tile, 0, 0, q(entries - 1), 0); }
cmd::words sync_load() { return cmd::two(0x26, 0, 0); }
cmd::words sync_pipe() { return cmd::two(0x27, 0, 0); }

// A 32 x 32 RGBA16 texture of noise from the texture area in TMEM, drawn by
// tile 0 (repeating every 32 texels both ways).
cmd::words noise_texture()
{
    return cmd::list({set_texture_image(0, 2, 32, texture_image), set_tile({.tile = 7}), sync_load(),
                      load_tile(7, q(31), q(31)), set_tile({.tile = 0, .mask_t = 5, .mask_s = 5}),
                      set_tile_size(0, q(31), q(31))});
}

// One texel per pixel from s = t = 0 at the top left.
cmd::words textured_rect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    return cmd::texture_rectangle(
        {.tile = 0, .xh = q(x0), .yh = q(y0), .xl = q(x1), .yl = q(y1), .dsdx = 1 << 10, .dtdy = 1 << 10});
}

// A shaded (optionally z-buffered) quadrilateral over lines y0..y1-1, from a
// left edge at x0 leaning by left_slope per line to a vertical right edge at
// x1: red and blue change from line to line, green and alpha from pixel to
// pixel, so that the ends of neighbouring lines differ.
struct quad_fields {
    int32_t x0 = 4, x1 = 60, y0 = 0, y1 = 40;
    int32_t left_slope = 0; // 16.16 per line
    uint32_t code = 0x0c;   // 0x0c shade, 0x0d shade and depth
    int32_t r = 40, g = 20, b = 220, a = 150;
    int32_t r_per_line = 5, b_per_line = -3, g_per_pixel = 3, a_per_pixel = 1;
};

cmd::words shaded_quad(const quad_fields& f)
{
    cmd::triangle_fields t;
    t.code = f.code;
    t.flip = 1;
    t.yh = static_cast<int32_t>(q(static_cast<uint32_t>(f.y0)));
    t.ym = t.yl = static_cast<int32_t>(q(static_cast<uint32_t>(f.y1)));
    t.xh = f.x0 * one;
    t.dxhdy = f.left_slope;
    t.xm = t.xl = f.x1 * one;
    t.r = f.r * one;
    t.g = f.g * one;
    t.b = f.b * one;
    t.a = f.a * one;
    t.dgdx = f.g_per_pixel * one;
    t.dadx = f.a_per_pixel * one;
    t.drdy = f.r_per_line * one;
    t.dbdy = f.b_per_line * one;
    // Along the left edge: a line down plus left_slope pixels across.
    t.drde = t.drdy;
    t.dbde = t.dbdy;
    t.dgde = static_cast<int32_t>((static_cast<int64_t>(t.dgdx) * f.left_slope) >> 16);
    t.dade = static_cast<int32_t>((static_cast<int64_t>(t.dadx) * f.left_slope) >> 16);
    t.z = 0x100 * one;
    t.dzdx = 0x40 * one; // slope code 7
    t.dzdy = 0x8 * one;
    t.dzde = t.dzdy + static_cast<int32_t>((static_cast<int64_t>(t.dzdx) * f.left_slope) >> 16);
    return cmd::triangle(t);
}

// A plain shaded quadrilateral in one-cycle mode, to draw something to load from.
cmd::words shaded_background(int32_t y0, int32_t y1)
{
    return cmd::list({cmd::set_other_modes(modes(0)), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = y0, .y1 = y1})});
}

// ---- The scenes ---------------------------------------------------------------

// Values carried from pixel to pixel, across the end of a line.

// One-cycle combiner reading COMBINED on a shaded triangle: a line's first
// pixel starts from the previous line's last combined colour and alpha.
cmd::words combined_colour_across_line_end()
{
    return cmd::list({frame(), cmd::set_other_modes(modes(0)), combine_towards_shade(),
                      cmd::set_env_color({.r = 0, .g = 0, .b = 0, .a = 96}),
                      shaded_quad({.x0 = 2, .x1 = 60, .y0 = 2, .y1 = 42, .left_slope = one / 3})});
}

// Two-cycle blending whose cycle 0 mixes in the memory colour, which is the
// previous pixel's: the first pixel of a line mixes in the colour under the
// previous line's last pixel (the background is noise).
cmd::words memory_colour_across_line_end()
{
    cmd::mode_fields m = modes(1);
    m.blend_m1a_0 = 0; // pixel colour
    m.blend_m1b_0 = 0; // pixel alpha
    m.blend_m2a_0 = 1; // memory colour
    m.blend_m2b_0 = 0; // one minus pixel alpha
    m.blend_m1a_1 = 0; // cycle 0's result (no blend enabled in cycle 1: passed on)
    m.blend_m2a_1 = 1;
    return cmd::list({frame(), noise_texture(), cmd::set_other_modes(m),
                      set_combine({.rgb_d0 = cc_texel0, .alpha_d0 = ac_prim, .rgb_d1 = cc_combined,
                                   .alpha_d1 = ac_combined}),
                      cmd::set_prim_color({.r = 0, .g = 0, .b = 0, .a = 128}), textured_rect(6, 4, 58, 40)});
}

// Two-cycle cycle 0 with the memory alpha as its 2b weight and the depth test
// on: the weights shift by the slope code that the previous pixel found in
// the depth buffer (which varies from pixel to pixel).
cmd::words depth_shift_across_line_end()
{
    cmd::mode_fields m = modes(1);
    m.z_compare_en = 1;
    m.blend_m1a_0 = 0; // pixel colour
    m.blend_m1b_0 = 0; // pixel alpha
    m.blend_m2a_0 = 2; // blend colour
    m.blend_m2b_0 = 1; // memory alpha (constant without image_read_en)
    m.blend_m1a_1 = 0;
    m.blend_m2a_1 = 2;
    return cmd::list({frame(), cmd::set_other_modes(m), combine_pass(cc_shade, ac_shade),
                      cmd::set_blend_color({.r = 10, .g = 200, .b = 60, .a = 0}),
                      shaded_quad({.x0 = 3, .x1 = 61, .y0 = 2, .y1 = 42, .left_slope = one / 4, .code = 0x0d,
                                   .a = 255, .a_per_pixel = 0})});
}

// A two-cycle primitive, then a one-cycle one whose blender fields select the
// blended colour (cycle 1's code 0), which the last two-cycle pixel left. (The
// one-cycle blender mixes by cycle 0's fields, pixel over memory colour here;
// the scene holds the worker count to account should it read cycle 1's.)
cmd::words blended_colour_into_one_cycle()
{
    cmd::mode_fields two = modes(1);
    two.blend_m1a_0 = 0; // pixel colour
    two.blend_m1b_0 = 0;
    two.blend_m2a_0 = 2; // blend colour
    two.blend_m2b_0 = 0;
    two.blend_m1a_1 = 0; // blended colour, passed on
    cmd::mode_fields one_cycle = modes(0);
    one_cycle.force_blend = 1;
    one_cycle.blend_m1a_0 = 0; // pixel colour
    one_cycle.blend_m2a_0 = 1; // memory colour
    one_cycle.blend_m1a_1 = 0; // blended colour
    one_cycle.blend_m2a_1 = 1;
    return cmd::list({frame(), cmd::set_blend_color({.r = 250, .g = 10, .b = 90, .a = 0}), cmd::set_other_modes(two),
                      combine_pass(cc_shade, ac_shade), shaded_quad({.y0 = 0, .y1 = 20, .left_slope = one / 2}),
                      cmd::set_other_modes(one_cycle), shaded_quad({.x0 = 8, .y0 = 20, .y1 = 40, .r = 90})});
}

// A primitive's first pixel starts from what the previous primitive's last
// pixel left: a one-cycle primitive reading COMBINED, one line tall, right
// below a primitive whose last line another worker draws.
cmd::words combined_colour_into_next_primitive()
{
    return cmd::list({frame(), cmd::set_other_modes(modes(0)), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 4, .x1 = 60, .y0 = 0, .y1 = 17, .r_per_line = 13, .b_per_line = -11}),
                      combine_towards_shade(), cmd::set_env_color({.r = 0, .g = 0, .b = 0, .a = 64}),
                      shaded_quad({.x0 = 4, .x1 = 60, .y0 = 17, .y1 = 18, .r = 100, .b = 100})});
}

// The same in two-cycle mode: cycle 0 reads COMBINED, the previous pixel's
// cycle-1 result; cycle 1 passes cycle 0's result on.
cmd::words two_cycle_combined_across_line_end()
{
    return cmd::list({frame(), cmd::set_other_modes(modes(1)),
                      set_combine({.rgb_a0 = cc_shade, .rgb_b0 = cc_combined, .rgb_c0 = cc_env_alpha,
                                   .rgb_d0 = cc_combined, .alpha_a0 = ac_shade, .alpha_b0 = ac_combined,
                                   .alpha_c0 = ac_env, .alpha_d0 = ac_combined, .rgb_d1 = cc_combined,
                                   .alpha_d1 = ac_combined}),
                      cmd::set_env_color({.r = 0, .g = 0, .b = 0, .a = 80}),
                      shaded_quad({.x0 = 2, .x1 = 62, .y0 = 1, .y1 = 41, .left_slope = -one / 5, .r = 120,
                                   .r_per_line = 3, .b_per_line = -5})});
}

// Writes into another worker's line.

// A one-cycle rectangle under a scissor wider than the image, blended over
// memory: pixels 64..79 of a line are pixels 0..15 of the next.
cmd::words one_cycle_past_image_width()
{
    cmd::mode_fields m = modes(0);
    m.force_blend = 1;
    m.blend_m2a_0 = 1; // memory colour
    return cmd::list({frame(2, 64, 80), noise_texture(), cmd::set_other_modes(m),
                      combine_pass(cc_texel0, ac_prim), cmd::set_prim_color({.r = 0, .g = 0, .b = 0, .a = 128}),
                      textured_rect(0, 0, 80, 40)});
}

// Fill mode, 32-bit image 64 wide: a rectangle to x = 65 (its lines' last two
// pixels are the next lines' first two), then one over x = 0..7.
cmd::words fill_past_image_width_32bit()
{
    return cmd::list({frame(3, 64, 80), cmd::set_other_modes({.cycle_type = 3}), cmd::set_fill_color(0x11223344),
                      cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = q(65), .yl = q(32)}),
                      cmd::set_fill_color(0xa5c3e1ff), cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = q(7), .yl = q(32)})});
}

// A copy-mode rectangle 80 pixels wide in a 64-pixel image: each line's pixels
// 64..79 are the next line's 0..15, which that line's own texels overwrite.
cmd::words copy_past_image_width()
{
    return cmd::list({frame(2, 64, 80), noise_texture(), cmd::set_other_modes({.cycle_type = 2}),
                      cmd::texture_rectangle({.tile = 0, .xh = 0, .yh = 0, .xl = q(79), .yl = q(39), .dsdx = 4 << 10,
                                              .dtdy = 1 << 10})});
}

// The depth image three rows and five pixels into the colour image, with depth
// test and update: a line's depth writes are colour pixels of line + 3, its
// colour writes depths of line - 3.
cmd::words depth_image_inside_colour_image()
{
    cmd::mode_fields m = modes(0);
    m.z_compare_en = 1;
    m.z_update_en = 1;
    return cmd::list({frame(), cmd::set_mask_image(color_image + (3 * 64 + 5) * 2), cmd::set_other_modes(m),
                      combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 0, .y1 = 40, .left_slope = one / 8, .code = 0x0d})});
}

// An image narrower than the scissor: every line's pixels are also pixels of
// the lines below it (blended over memory, so the order of the writes shows).
cmd::words image_narrower_than_scissor(uint32_t width)
{
    cmd::mode_fields m = modes(0);
    m.force_blend = 1;
    m.blend_m2a_0 = 1;
    return cmd::list({frame(2, width, 64), cmd::set_other_modes(m), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 32, .y0 = 0, .y1 = 40, .a = 120, .a_per_pixel = 0})});
}
cmd::words image_one_pixel_wide() { return image_narrower_than_scissor(1); }
cmd::words image_three_pixels_wide() { return image_narrower_than_scissor(3); }

// Texture loads of what was just drawn, in the same batch: several workers draw
// the rows that one load reads, and those are the last rows of a 40-line
// primitive, the last that each worker draws.

constexpr uint32_t source_row = 24;

// The texture drawn from line 43 on: texture row t lands 19 lines below the
// image row it came from (19 being a multiple of no worker count from 2 to 18,
// the worker drawing it is never the one that drew the row).
cmd::words draw_texture_below(uint32_t lines)
{
    return cmd::list({cmd::set_other_modes(modes(0)), combine_pass(cc_texel0, ac_texel0),
                      textured_rect(0, 43, 32, 43 + lines)});
}

// Rows 24..39 of the image as a 32 x 16 tile.
cmd::words load_tile_of_fresh_drawing()
{
    return cmd::list({frame(), shaded_background(0, 40), sync_pipe(),
                      set_texture_image(0, 2, 64, color_image + source_row * 64 * 2), set_tile({.tile = 7}),
                      sync_load(), load_tile(7, q(31), q(15)), set_tile({.tile = 0}), set_tile_size(0, q(31), q(15)),
                      draw_texture_below(16)});
}

// The same from the depth image that a z-buffered primitive just wrote (its
// depths drawn as colours).
cmd::words load_tile_of_fresh_depth()
{
    cmd::mode_fields m = modes(0);
    m.z_compare_en = 1;
    m.z_update_en = 1;
    return cmd::list({frame(), cmd::set_other_modes(m), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 0, .y1 = 40, .left_slope = one / 3, .code = 0x0d}),
                      sync_pipe(), set_texture_image(0, 2, 64, depth_image + source_row * 64 * 2),
                      set_tile({.tile = 7}), sync_load(), load_tile(7, q(31), q(15)), set_tile({.tile = 0}),
                      set_tile_size(0, q(31), q(15)), draw_texture_below(16)});
}

// 1024 texels from row 24 on (rows 24..39) as a 32 x 32 tile.
cmd::words load_block_of_fresh_drawing()
{
    return cmd::list({frame(), shaded_background(0, 40), sync_pipe(),
                      set_texture_image(0, 2, 64, color_image + source_row * 64 * 2), set_tile({.tile = 7}),
                      sync_load(), load_block(7, 1024, 256), set_tile({.tile = 0}), set_tile_size(0, q(31), q(31)),
                      draw_texture_below(32)});
}

// The other way round: a load of rows 24..39 as they were, then a primitive
// over those rows in the same batch. Worker 0 is held up first by lines of its
// own, so the others draw over the rows before it has loaded them unless the
// drawing waits for the load.
cmd::words drawing_over_what_a_load_read()
{
    cmd::words list = cmd::list({frame(), cmd::set_other_modes(modes(0)), combine_pass(cc_shade, ac_shade)});
    for (int i = 0; i < 40; i++)
        list = cmd::list({list, shaded_quad({.x0 = 0, .x1 = 64, .y0 = 0, .y1 = 1})});
    return cmd::list({list, set_texture_image(0, 2, 64, color_image + source_row * 64 * 2), set_tile({.tile = 7}),
                      sync_load(), load_tile(7, q(31), q(15)), set_tile({.tile = 0}), set_tile_size(0, q(31), q(15)),
                      shaded_background(1, 40), draw_texture_below(16)});
}

// A 256-entry palette from rows 36..39 of the image, for a CI8 texture of noise.
cmd::words load_tlut_of_fresh_drawing()
{
    cmd::mode_fields m = modes(0);
    m.en_tlut = 1;
    return cmd::list({frame(), shaded_background(0, 40), sync_pipe(),
                      set_texture_image(2, 1, 32, texture_image), set_tile({.format = 2, .size = 1, .line = 4, .tile = 6}),
                      sync_load(), load_tile(6, q(31), q(15)),
                      set_texture_image(0, 2, 64, color_image + 36 * 64 * 2), set_tile({.tmem = 256, .tile = 7}),
                      load_tlut(7, 256), set_tile({.format = 2, .size = 1, .line = 4, .tile = 0}),
                      set_tile_size(0, q(31), q(15)), cmd::set_other_modes(m), combine_pass(cc_texel0, ac_texel0),
                      textured_rect(0, 43, 32, 59)});
}

// A second colour image in the same batch (the workers meet at the change of
// image rather than ending the batch): the first image is drawn, then read as
// a texture while the second is drawn, which draws over the first's rows too.
cmd::words second_colour_image_in_the_batch()
{
    const uint32_t second_image = color_image + canvas_width * 2 * 48;
    return cmd::list({frame(), shaded_background(0, 40),
                      cmd::set_color_image({.size = 2, .width = canvas_width, .address = second_image}),
                      shaded_quad({.x0 = 8, .x1 = 40, .y0 = 0, .y1 = 10, .left_slope = one / 2}),
                      set_texture_image(0, 2, 64, color_image + source_row * 64 * 2), set_tile({.tile = 7}),
                      sync_load(), load_tile(7, q(31), q(15)), set_tile({.tile = 0}), set_tile_size(0, q(31), q(15)),
                      cmd::set_other_modes(modes(0)), combine_pass(cc_texel0, ac_texel0), textured_rect(0, 12, 32, 28),
                      cmd::set_color_image({.size = 2, .width = canvas_width, .address = color_image}),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 20, .y1 = 30, .left_slope = one / 4})});
}

// Loads one after another, each over some of what the ones before left in TMEM
// (tiles and blocks of other sizes at other TMEM places), each drawn before the
// next: a worker that takes over the TMEM another worker's load left draws
// what it would have loaded itself.
cmd::words loads_one_after_another()
{
    cmd::words list = cmd::list({frame(), cmd::set_other_modes(modes(0)), combine_pass(cc_texel0, ac_texel0)});
    for (uint32_t i = 0; i < 24; i++) {
        const uint32_t tmem = (i * 37) % 256; // 64-bit words
        const cmd::words load = i % 3 == 2 ? load_block(7, 256, 256) : load_tile(7, q(15 + i % 8 * 2), q(7 + i % 5));
        const uint32_t x = i % 8 * 8, y = i / 8 * 8;
        list = cmd::list({list, set_texture_image(0, 2, 32, texture_image + i * 256), set_tile({.tmem = tmem, .tile = 7}),
                          sync_load(), load, set_tile({.tmem = (tmem + 5 * i) % 256, .tile = 0, .mask_t = 5, .mask_s = 5}),
                          set_tile_size(0, q(31), q(31)), textured_rect(x, y, x + 8, y + 8)});
    }
    return list;
}

// The RDP hangs in the middle of a batch; what follows is never drawn.

cmd::words drawing_after_the_hang()
{
    return cmd::list({cmd::set_other_modes(modes(0)), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 10, .y1 = 50}),
                      cmd::set_other_modes({.cycle_type = 3}), cmd::set_fill_color(0x07c107c1),
                      cmd::fill_rectangle({.xh = q(20), .yh = q(30), .xl = q(40), .yl = q(70)})});
}

// A fill with depth update and no primitive depth draws one line, then hangs.
cmd::words fill_depth_write_hangs_after_a_line()
{
    cmd::mode_fields m{.cycle_type = 3};
    m.z_update_en = 1;
    return cmd::list({frame(), cmd::set_other_modes(m), cmd::set_fill_color(0xf801f801),
                      cmd::fill_rectangle({.xh = q(2), .yh = q(4), .xl = q(60), .yl = q(36)}), drawing_after_the_hang()});
}

// A fill into a 4-bit image hangs at once (the drawing after it would write zeros).
cmd::words fill_into_4bit_image_hangs()
{
    return cmd::list({frame(0), cmd::set_other_modes({.cycle_type = 3}), cmd::set_fill_color(0x12345678),
                      cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = q(60), .yl = q(30)}), drawing_after_the_hang()});
}

// A load from a 4-bit image hangs, after drawing that must stay.
cmd::words load_from_4bit_image_hangs()
{
    return cmd::list({frame(), shaded_background(0, 24), set_texture_image(0, 0, 64, texture_image),
                      set_tile({.size = 0, .line = 4, .tile = 7}), load_tile(7, q(31), q(15)), drawing_after_the_hang()});
}

// Copy mode into a 32-bit image hangs.
cmd::words copy_into_32bit_image_hangs()
{
    return cmd::list({frame(3), noise_texture(), shaded_background(0, 24), cmd::set_other_modes({.cycle_type = 2}),
                      cmd::texture_rectangle({.tile = 0, .xh = 0, .yh = q(30), .xl = q(31), .yl = q(60),
                                              .dsdx = 4 << 10, .dtdy = 1 << 10}),
                      drawing_after_the_hang()});
}

// The random source: only a run with the same worker count repeats.

cmd::words random_colour_dither()
{
    cmd::mode_fields m = modes(0);
    m.rgb_dither_sel = 2;
    return cmd::list({frame(), cmd::set_other_modes(m), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 0, .y1 = 40})});
}

// (noise - 0) * env alpha + shade, with the noise alpha dither.
cmd::words noise_input_and_alpha_dither()
{
    cmd::mode_fields m = modes(0);
    m.alpha_dither_sel = 2;
    m.force_blend = 1;
    m.blend_m2a_0 = 1;
    return cmd::list({frame(), cmd::set_other_modes(m),
                      set_combine({.rgb_a1 = cc_noise, .rgb_c1 = cc_env_alpha, .rgb_d1 = cc_shade, .alpha_d1 = ac_shade}),
                      cmd::set_env_color({.r = 0, .g = 0, .b = 0, .a = 60}),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 0, .y1 = 40})});
}

cmd::words dithered_alpha_compare()
{
    cmd::mode_fields m = modes(0);
    m.alpha_compare_en = 1;
    m.dither_alpha_en = 1;
    return cmd::list({frame(), cmd::set_other_modes(m), combine_pass(cc_shade, ac_shade),
                      shaded_quad({.x0 = 0, .x1 = 64, .y0 = 0, .y1 = 40, .a = 20, .a_per_pixel = 3})});
}

cmd::words copy_dithered_alpha_compare_8bit()
{
    cmd::mode_fields m{.cycle_type = 2};
    m.alpha_compare_en = 1;
    m.dither_alpha_en = 1;
    return cmd::list({frame(1), set_texture_image(4, 1, 32, texture_image), set_tile({.format = 4, .size = 1, .line = 4, .tile = 7}),
                      sync_load(), load_tile(7, q(31), q(31)),
                      set_tile({.format = 4, .size = 1, .line = 4, .tile = 0, .mask_t = 5, .mask_s = 5}),
                      set_tile_size(0, q(31), q(31)), cmd::set_other_modes(m),
                      cmd::texture_rectangle({.tile = 0, .xh = 0, .yh = 0, .xl = q(63), .yl = q(39), .dsdx = 4 << 10,
                                              .dtdy = 1 << 10})});
}

struct scene {
    const char* name;
    cmd::words (*commands)();
    uint32_t size = 2;           // colour image pixel size (for messages)
    uint32_t width = canvas_width;
    bool random_source = false;
};

void PrintTo(const scene& s, std::ostream* os) { *os << s.name; }

const scene scenes[] = {
    {"combined_colour_across_line_end", combined_colour_across_line_end},
    {"two_cycle_combined_across_line_end", two_cycle_combined_across_line_end},
    {"memory_colour_across_line_end", memory_colour_across_line_end},
    {"depth_shift_across_line_end", depth_shift_across_line_end},
    {"blended_colour_into_one_cycle", blended_colour_into_one_cycle},
    {"combined_colour_into_next_primitive", combined_colour_into_next_primitive},
    {"one_cycle_past_image_width", one_cycle_past_image_width},
    {"fill_past_image_width_32bit", fill_past_image_width_32bit, 3},
    {"copy_past_image_width", copy_past_image_width},
    {"depth_image_inside_colour_image", depth_image_inside_colour_image},
    {"image_one_pixel_wide", image_one_pixel_wide, 2, 1},
    {"image_three_pixels_wide", image_three_pixels_wide, 2, 3},
    {"load_tile_of_fresh_drawing", load_tile_of_fresh_drawing},
    {"load_tile_of_fresh_depth", load_tile_of_fresh_depth},
    {"load_block_of_fresh_drawing", load_block_of_fresh_drawing},
    {"load_tlut_of_fresh_drawing", load_tlut_of_fresh_drawing},
    {"drawing_over_what_a_load_read", drawing_over_what_a_load_read},
    {"loads_one_after_another", loads_one_after_another},
    {"second_colour_image_in_the_batch", second_colour_image_in_the_batch},
    {"fill_depth_write_hangs_after_a_line", fill_depth_write_hangs_after_a_line},
    {"fill_into_4bit_image_hangs", fill_into_4bit_image_hangs, 0},
    {"load_from_4bit_image_hangs", load_from_4bit_image_hangs},
    {"copy_into_32bit_image_hangs", copy_into_32bit_image_hangs, 3},
    {"random_colour_dither", random_colour_dither, 2, canvas_width, true},
    {"noise_input_and_alpha_dither", noise_input_and_alpha_dither, 2, canvas_width, true},
    {"dithered_alpha_compare", dithered_alpha_compare, 2, canvas_width, true},
    {"copy_dithered_alpha_compare_8bit", copy_dithered_alpha_compare_8bit, 1, canvas_width, true},
};

std::vector<scene> scenes_where(bool random_source)
{
    std::vector<scene> out;
    for (const scene& s : scenes)
        if (s.random_source == random_source)
            out.push_back(s);
    return out;
}

std::vector<image_layout> images_of(const scene& s)
{
    // A 4-bit pixel is named by its byte.
    return {{"colour image", color_image, s.width, s.size == 3 ? 4u : s.size == 2 ? 2u : 1u},
            {"depth image", depth_image, canvas_width, 2}};
}

std::string scene_name(const ::testing::TestParamInfo<scene>& info) { return info.param.name; }

// The scene's list, refusing one that does not say what it draws on.
cmd::words scene_list(const scene& s)
{
    cmd::words list = s.commands();
    EXPECT_EQ(fuzz_input::list_uses_random_source(list), s.random_source) << s.name;
    return list;
}

class SameDumpWorkers : public ::testing::TestWithParam<scene> {};

TEST_P(SameDumpWorkers, AsWithOneWorker)
{
    const scene& s = GetParam();
    const cmd::words list = scene_list(s);
    scene_host host;
    memory_dump single, many;
    host.run(list, 1, single);
    // A scene that hangs before drawing leaves the memory as it was; all others really draw.
    if (std::string(s.name) != "fill_into_4bit_image_hangs") {
        EXPECT_GT(bytes_changed(untouched_memory(host), single), 50u) << s.name << " draws next to nothing";
    }
    for (uint32_t workers : {2u, 3u, 4u, 7u}) {
        host.run(list, workers, many);
        EXPECT_TRUE(same_dump(single, many, images_of(s)))
            << s.name << ": " << workers << " workers against one (expected: the one-worker dump)";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SameDumpWorkers, ::testing::ValuesIn(scenes_where(false)), scene_name);

// However unequal the workers' shares of the lines, they draw what one worker draws.
class UnequalSharesWorkers : public ::testing::TestWithParam<scene> {};

TEST_P(UnequalSharesWorkers, AsWithOneWorker)
{
    const scene& s = GetParam();
    const cmd::words list = scene_list(s);
    scene_host host;
    memory_dump single, many;
    host.run(list, 1, single);
    const std::vector<double> share_cases[] = {{1, 3}, {3, 1, 0.5}, {0.25, 1, 1, 3, 1, 0.5, 2}};
    for (const std::vector<double>& shares : share_cases) {
        const uint32_t workers = static_cast<uint32_t>(shares.size());
        host.run(list, workers, many, shares);
        EXPECT_TRUE(same_dump(single, many, images_of(s)))
            << s.name << ": " << workers << " workers with unequal shares against one (expected: the one-worker dump)";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, UnequalSharesWorkers, ::testing::ValuesIn(scenes_where(false)), scene_name);

// The differential fuzz target writes every random source out of a list; the
// scenes that draw on one then draw the same at every worker count, and still draw.
class RandomSourceRemovedWorkers : public ::testing::TestWithParam<scene> {};

TEST_P(RandomSourceRemovedWorkers, AsWithOneWorker)
{
    const scene& s = GetParam();
    cmd::words list = scene_list(s);
    fuzz_input::remove_random_sources(list);
    EXPECT_FALSE(fuzz_input::list_uses_random_source(list)) << s.name;
    scene_host host;
    memory_dump single, many;
    host.run(list, 1, single);
    EXPECT_GT(bytes_changed(untouched_memory(host), single), 50u) << s.name << " draws next to nothing";
    for (uint32_t workers : {2u, 3u, 4u}) {
        host.run(list, workers, many);
        EXPECT_TRUE(same_dump(single, many, images_of(s)))
            << s.name << ": " << workers << " workers against one (expected: the one-worker dump)";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, RandomSourceRemovedWorkers, ::testing::ValuesIn(scenes_where(true)), scene_name);

// A batch that draws on the random source shares the lines equally whatever
// the shares, so that it draws the same at every run.
class RandomSourceEqualSharesWorkers : public ::testing::TestWithParam<scene> {};

TEST_P(RandomSourceEqualSharesWorkers, SameDumpWhateverTheShares)
{
    const scene& s = GetParam();
    const cmd::words list = scene_list(s);
    scene_host host;
    memory_dump equal, unequal;
    host.run(list, 3, equal);
    host.run(list, 3, unequal, {1, 3, 0.5});
    EXPECT_TRUE(same_dump(equal, unequal, images_of(s))) << s.name << ": 3 workers with unequal shares against equal ones";
}

INSTANTIATE_TEST_SUITE_P(Scenes, RandomSourceEqualSharesWorkers, ::testing::ValuesIn(scenes_where(true)), scene_name);

class RepeatDumpWorkers : public ::testing::TestWithParam<scene> {};

TEST_P(RepeatDumpWorkers, SameOnEveryRunWithFourWorkers)
{
    const scene& s = GetParam();
    const cmd::words list = scene_list(s);
    scene_host host;
    memory_dump first, again;
    host.run(list, 4, first);
    if (s.random_source) {
        EXPECT_GT(bytes_changed(untouched_memory(host), first), 50u) << s.name << " draws next to nothing";
    }
    for (int run = 2; run <= 5; run++) {
        host.run(list, 4, again);
        EXPECT_TRUE(same_dump(first, again, images_of(s)))
            << s.name << ": run " << run << " with 4 workers against the first (expected: the first run's dump)";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, RepeatDumpWorkers, ::testing::ValuesIn(scenes), scene_name);

// ---- The hang warning of fill mode ------------------------------------------------

// A fill that reads the image hangs at its first line, on whichever worker gets there.
cmd::words fill_reading_the_image_hangs()
{
    cmd::mode_fields m{.cycle_type = 3};
    m.image_read_en = 1;
    return cmd::list({frame(), cmd::set_other_modes(m), cmd::set_fill_color(0xf801f801),
                      cmd::fill_rectangle({.xh = q(2), .yh = q(4), .xl = q(60), .yl = q(76)}), drawing_after_the_hang()});
}

// Counts the warnings that say the RDP crashed while it lives; any other message fails the test.
class crash_warning_counter {
public:
    crash_warning_counter() { previous = msg_set_sink(&sink); }
    ~crash_warning_counter() { msg_set_sink(previous); }
    crash_warning_counter(const crash_warning_counter&) = delete;
    crash_warning_counter& operator=(const crash_warning_counter&) = delete;

    static inline std::atomic<int> crashed{0}, other{0};

private:
    static inline const message_sink sink = {
        [](const char* text) -> void { throw std::runtime_error(text); },
        [](const char* text) { (std::strstr(text, "RDP crashed") ? crashed : other).fetch_add(1); },
        [](const char*) {},
    };
    const message_sink* previous = nullptr;
};

struct hang_scene {
    const char* name;
    cmd::words (*commands)();
};

// Every worker that draws lines of the hanging fill meets the hang; the warning is
// printed once per run whatever their number.
TEST(FillHangWarning, PrintedOncePerRunAtEveryWorkerCount)
{
    const hang_scene hangs[] = {
        {"fill_depth_write_hangs_after_a_line", fill_depth_write_hangs_after_a_line},
        {"fill_reading_the_image_hangs", fill_reading_the_image_hangs},
    };
    scene_host host;
    memory_dump dump;
    for (const hang_scene& h : hangs) {
        const cmd::words list = h.commands();
        for (uint32_t workers : {1u, 2u, 8u}) {
            for (int run = 1; run <= 5; run++) {
                crash_warning_counter counter;
                crash_warning_counter::crashed = 0;
                crash_warning_counter::other = 0;
                host.run(list, workers, dump);
                EXPECT_EQ(crash_warning_counter::crashed.load(), 1)
                    << h.name << ", " << workers << " workers, run " << run;
                EXPECT_EQ(crash_warning_counter::other.load(), 0) << h.name;
            }
        }
    }
}

// ---- The fuzz seed corpus of command lists ----------------------------------------

const fs::path fuzz_dir = fs::path(__FILE__).parent_path().parent_path() / "fuzz";

std::vector<uint8_t> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fake host as the fuzz runs expect it (fresh memory at every start; no traces).
class corpus_host : public fake_host {
public:
    void enter_trace_directory() {}
    void leave_trace_directory() {}
    void remove_traces() {}
};

struct corpus_run {
    memory_dump dump;
    std::set<std::string> fatal;
};

void run_corpus_input(corpus_host& host, const fuzz_input::command_input& in, uint32_t workers, corpus_run& r)
{
    fatal_collector guard;
    auto g = [&guard](auto&& fn) { return guard(fn); };
    r.dump.rdram.clear();
    fuzz_input::command_input untraced = in;
    untraced.traced = false;
    std::vector<uint32_t> list = fuzz_input::assemble_list(untraced);
    fuzz_input::remove_random_sources(list);
    fuzz_input::run_list_once(host, untraced, list, workers, g, [&r](corpus_host& h) { take_dump(h, r.dump); },
                              fuzz_input::after_list_step::none);
    r.fatal = guard.reached;
}

std::vector<image_layout> corpus_images(const fuzz_input::command_input& in)
{
    const uint32_t size = in.pic.fb_size;
    return {{"colour image", fuzz_input::color_image, in.pic.width, size == 3 ? 4u : size == 2 ? 2u : 1u},
            {"depth image", fuzz_input::depth_image, in.pic.width, 2}};
}

// Whether anything was drawn into the colour image (the corpus host starts on zeros).
bool draws_into_color_image(const memory_dump& d)
{
    for (uint32_t w = fuzz_input::color_image / 4; w < (fuzz_input::color_image + 0x80000) / 4; w++)
        if (d.rdram[w] != 0)
            return true;
    return false;
}

// Every seed of fuzz_commands, run as fuzz_workers runs it (without its random
// sources), leaves the same memory with two, three and four workers as with one.
TEST(FuzzCorpusSameDumpWorkers, CommandListsLeaveTheOneWorkerDump)
{
    size_t compared = 0, drawing = 0;
    corpus_host host;
    corpus_run single, many;
    for (const auto& entry : fs::directory_iterator(fuzz_dir / "corpus" / "fuzz_commands")) {
        const std::string name = entry.path().filename().string();
        const std::vector<uint8_t> bytes = read_file(entry.path());
        fuzz_input::command_input in;
        if (!fuzz_input::decode_commands(bytes.data(), bytes.size(), in))
            continue;
        // Seeds whose flags leave the pixel size at 0 draw into a 4-bit image, where
        // fill mode hangs at once and the other modes write zeros: such a seed runs
        // once more with a 16-bit image, so that its drawing shows.
        std::vector<std::pair<std::string, fuzz_input::command_input>> runs = {{name, in}};
        if (in.pic.fb_size == 0) {
            runs.emplace_back(name + " (16-bit image)", in);
            runs.back().second.pic.fb_size = 2;
        }
        for (const auto& [label, input] : runs) {
            run_corpus_input(host, input, 1, single);
            ASSERT_FALSE(single.dump.rdram.empty()) << label;
            drawing += draws_into_color_image(single.dump);
            for (uint32_t workers : {2u, 3u, 4u}) {
                run_corpus_input(host, input, workers, many);
                EXPECT_EQ(many.fatal, single.fatal) << label << ": " << workers << " workers against one";
                EXPECT_TRUE(same_dump(single.dump, many.dump, corpus_images(input)))
                    << label << ": " << workers << " workers against one (expected: the one-worker dump)";
            }
            compared++;
        }
    }
    EXPECT_GT(compared, 20u);
    EXPECT_GT(drawing, 15u) << "the corpus runs draw next to nothing";
}

} // namespace
