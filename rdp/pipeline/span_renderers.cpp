// The one- and two-cycle span renderers: the whole pixel pipeline for every
// pixel of the lines a worker owns (coverage, texture stage, shade and depth at
// the pixel, dither values, combiner, framebuffer read, depth test, alpha
// compare, coverage test, blender, colour dither, framebuffer and depth write).
//
// The seven generic variants differ only in how much texture work they do; one
// template stamps them out, and the pipeline configuration picks the cheapest
// variant that still produces every texel and LOD fraction the combiner reads.
//
// The same template also stamps out the specialised renderers of the modes
// games draw most with: a 16-bit colour image and dither values that depend on
// the position alone, with the framebuffer access and the dither expanded
// inline instead of called through their slots, and, for a filtered or
// point-sampled tile without LOD whose texels or palette entries are 16-bit values (RGBA 16-bit,
// IA 16-bit, 4- and 8-bit palette indices), the divide and the texture cycle
// inline too. The pipeline
// configuration puts them in the renderer slots when the modes allow; at every
// call they check what the modes do not fix (the image's pixel size, the tile)
// and hand anything else to the generic variant. The perspective RGBA 16-bit
// one inside RDRAM comes also with the depth and framebuffer modes of opaque
// and of translucent surfaces fixed (pixel_modes.h).
#include "rdp/pipeline/span_renderers.h"

#include "rdp/pipeline/blender.h"
#include "rdp/pipeline/combiner.h"
#include "rdp/pipeline/combiner_eval.h"
#include "rdp/pipeline/coverage.h"
#include "rdp/pipeline/depth.h"
#include "rdp/pipeline/dither.h"
#include "rdp/pipeline/framebuffer.h"
#include "rdp/pipeline/pixel_modes.h"
#include "rdp/pipeline/shade.h"
#include "rdp/rdp_state.h"
#include "rdp/texture/texel_run.h"
#include "rdp/texture/texture_stage.h"

#include <type_traits>

namespace {

// Texture work per pixel.
enum class texture_work {
    none,        // no texture stage: the texels keep what they hold
    one_texel,   // texel 0 of the pixel
    two_texels,  // texels 0 and 1 of the pixel (two-cycle only)
    complete,    // the pixel's texel(s) and a prefetch for the next pixel
};

// How a renderer reaches the framebuffer, the dither values and the texture.
enum class pixel_path {
    generic,       // through the slots
    fb16,          // 16-bit image and position dither inline; texture as generic
    fb16_texture,  // and the filtered or point-sampled cycle of 16-bit texel values without LOD, plain divide
    fb16_texture_p, // the same with the perspective divide
};

// Accumulators and steps wrap at 32 bits as the hardware's adders do.
inline int32_t wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline void wrap_add(int32_t& acc, int32_t step)
{
    acc = static_cast<int32_t>(static_cast<uint32_t>(acc) + static_cast<uint32_t>(step));
}

template <int Cycles, texture_work Work, pixel_path Path = pixel_path::generic,
          texel_source Src = texel_source::rgba16, typename Memory = rdram_checked,
          typename Modes = pixel_modes_of_call>
void render_spans(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip)
{
    static_assert(Cycles == 1 || Cycles == 2);
    static_assert(!(Cycles == 1 && Work == texture_work::two_texels));
    constexpr bool textured = Work != texture_work::none;
    constexpr bool fb16 = Path != pixel_path::generic;
    constexpr bool tex_inline = Path == pixel_path::fb16_texture || Path == pixel_path::fb16_texture_p;
    static_assert(!tex_inline || Work == texture_work::one_texel);

    const primitive_deltas& pd = st.raster.deltas;
    const int32_t xinc = flip ? 1 : -1;
    const int32_t drdx = wrap_mul(pd.drdx, xinc), dgdx = wrap_mul(pd.dgdx, xinc);
    const int32_t dbdx = wrap_mul(pd.dbdx, xinc), dadx = wrap_mul(pd.dadx, xinc);
    const tex_pos dtex = {wrap_mul(pd.dsdx, xinc), wrap_mul(pd.dtdx, xinc), wrap_mul(pd.dwdx, xinc)};

    depth_setup(st);
    const int32_t dzdx = depth_step(st, xinc);
    const uint32_t dz_pix_enc = st.depth.dz_pix_enc;
    const Memory memory{};
    [[maybe_unused]] shade_quad shade(pd, drdx, dgdx, dbdx, dadx);

    // Modes, read once per call.
    const Modes modes{st};
    const bool z_compare_en = modes.z_compare_en != 0;
    const bool z_update_en = modes.z_update_en != 0;
    const dither_values_fn_t dither_values = st.dither.dither_values_fn;
    const color_dither_fn_t dither_color = st.dither.color_dither_fn;
    const fb_read_fn_t fb_read = Cycles == 1 ? st.fb.fb_read_fn : st.fb.fb_read_pre_fn;
    const fb_write_fn_t fb_write = st.fb.fb_write_fn;
    const uint32_t fb_width = st.regs.fb_width;
    const uint32_t zb_base = st.regs.zb_address >> 1;
    // The inline paths' modes and tables (fixed for the call).
    const uint32_t fb_address = st.regs.fb_address, fb_format = modes.fb_format;
    const int32_t image_read_en = modes.image_read_en;
    const uint8_t* const stored_coverage_row = fb_stored_coverage_row(st.modes.cvg_dest);
    const int32_t* const color_dither_at = st.pipe.color_dither_at;
    const int32_t* const alpha_dither_at = st.pipe.alpha_dither_at;
    color& fb_dest = Cycles == 1 ? st.px.memory_color : st.px.pre_memory_color;
    const ::tile& tex_tile = st.tex.tiles[tile & 7];
    [[maybe_unused]] const bool point_sampled = st.tex.cycle_kind[0] == tex_cycle_point;
    const texel_lane_tables lane_tables =
        (Src == texel_source::ia16 || (Src >= texel_source::palette4 && st.modes.tlut_type)) ? ia16_lane_tables
                                                                                            : rgba16_lane_tables;

    // Working values of the call (not reset between lines).
    int32_t color_dither = 7;
    int32_t alpha_dither = 0;
    int32_t tile1 = tile;            // one-cycle tile, or two-cycle first tile
    int32_t tile2 = (tile + 1) & 7;  // two-cycle second tile

    if (end_line < start_line)
        return;
    start_line = start_line < 0 ? 0 : start_line;
    end_line = end_line > 1023 ? 1023 : end_line;

    for (int32_t y = start_line; y <= end_line; y++) {
        const span& sp = st.raster.span_table[y];
        if (!sp.valid)
            continue;

        const int32_t xstart = sp.xstart, xend = sp.xend;
        int32_t r = sp.r, g = sp.g, b = sp.b, a = sp.a;
        int32_t z = depth_line_start(st, sp);
        tex_pos tp = {sp.s, sp.t, sp.w};

        int32_t x = xstart;
        uint32_t curpixel = static_cast<uint32_t>(y) * fb_width + static_cast<uint32_t>(xstart);
        uint32_t zindex = zb_base + curpixel;
        // (Masked by the way into RDRAM, as fb_halfword_index masks it.)
        uint32_t fbindex = (fb_address >> 1) + curpixel;

        int32_t length, d;
        if (flip) {
            length = xend - xstart;
            d = xstart - sp.xstart_unclipped;
        } else {
            length = xstart - xend;
            d = sp.xstart_unclipped - xstart;
        }
        [[maybe_unused]] coverage_full_run full;
        if (length >= 0) {
            full = compute_coverage(st, y, flip);
            (Cycles == 1 ? st.counters.one_cycle_pixels : st.counters.two_cycle_pixels) +=
                static_cast<uint64_t>(length) + 1;
        }
        if (d != 0) {
            // The span's values belong to the unclipped start of the line.
            d &= 0xfff;
            wrap_add(r, wrap_mul(d, drdx));
            wrap_add(g, wrap_mul(d, dgdx));
            wrap_add(b, wrap_mul(d, dbdx));
            wrap_add(a, wrap_mul(d, dadx));
            wrap_add(z, wrap_mul(d, dzdx));
            if constexpr (textured) {
                wrap_add(tp.s, wrap_mul(d, dtex.s));
                wrap_add(tp.t, wrap_mul(d, dtex.t));
                wrap_add(tp.w, wrap_mul(d, dtex.w));
            }
        }

        if constexpr (fb16)
            shade.start(r, g, b, a);
        // The line's row of the dither values by position.
        [[maybe_unused]] const int32_t* const color_dither_line = color_dither_at + ((y & 3) << 2);
        [[maybe_unused]] const int32_t* const alpha_dither_line = alpha_dither_at + ((y & 3) << 2);
        [[maybe_unused]] const uint8_t* top5_line[4];
        if constexpr (fb16)
            for (int32_t k = 0; k < 4; k++)
                top5_line[k] = color_dither_top5_row(color_dither_line[k]);

        [[maybe_unused]] lod_line ln{};
        if constexpr (Cycles == 1 && textured)
            ln = lod_line_info(st, y, length, length + d);
        [[maybe_unused]] int32_t prefetch_lod_frac = st.px.lod_frac;
        [[maybe_unused]] uint64_t run_texels[tex_inline ? texel_run_pixels : 1];
        [[maybe_unused]] color prefetch_texel1 = st.px.texel1_color;

        // One pixel; Full: one of the line's fully covered middle, where the
        // coverage is a constant that the stages fold.
        auto pixel = [&]<bool Full>(int32_t j) {
            const coverage_entry ce = Full ? full_coverage_entry : coverage_lut[st.depth.coverage_buffer[x & 1023]];
            int32_t coverage = ce.count;

            // Texture stage.
            bool stepped_tex = false;
            if constexpr (tex_inline) {
                const int32_t k = j & (texel_run_pixels - 1);
                if (k == 0) {
                    const int32_t left = length + 1 - j;
                    tp = texel_run_bilerp16<Src, Path == pixel_path::fb16_texture_p>(
                        st.tex, st.modes.mid_texel != 0, tex_tile, lane_tables, tp, dtex,
                        left < texel_run_pixels ? left : texel_run_pixels, run_texels, point_sampled);
                }
                store_color_of_lanes(run_texels[k], st.px.texel0_color);
            } else if constexpr (Cycles == 1) {
                if constexpr (Work == texture_work::one_texel) {
                    tex_stage_1cycle(st, tp, dtex, j, ln, tile, tile1, st.px.lod_frac, st.px.texel0_color);
                } else if constexpr (Work == texture_work::complete) {
                    if (j == 0) {
                        tex_stage_1cycle(st, tp, dtex, j, ln, tile, tile1, st.px.lod_frac, st.px.texel0_color);
                    } else {
                        st.px.texel0_color = st.px.texel1_color;
                        st.px.lod_frac = prefetch_lod_frac;
                    }
                    tex_stage_1cycle_next(st, tp, dtex, j, ln, tile, tile1, prefetch_lod_frac, st.px.texel1_color);
                    tp = tex_pos_add(tp, dtex);
                    stepped_tex = true;
                }
            } else {
                if constexpr (Work == texture_work::one_texel) {
                    tex_stage_2cycle<true>(st, tp, dtex, tile, tile1, tile2, st.px.lod_frac, st.px.texel0_color,
                                           st.px.texel1_color);
                } else if constexpr (Work == texture_work::two_texels) {
                    tex_stage_2cycle<false>(st, tp, dtex, tile, tile1, tile2, st.px.lod_frac, st.px.texel0_color,
                                            st.px.texel1_color);
                } else if constexpr (Work == texture_work::complete) {
                    if (j == 0) {
                        tex_stage_2cycle<false>(st, tp, dtex, tile, tile1, tile2, st.px.lod_frac,
                                                st.px.texel0_color, st.px.texel1_color);
                    } else {
                        st.px.texel0_color = st.px.next_texel_color;
                        st.px.texel1_color = prefetch_texel1;
                        st.px.lod_frac = prefetch_lod_frac;
                    }
                    tp = tex_pos_add(tp, dtex);
                    stepped_tex = true;
                    tex_stage_2cycle<false>(st, tp, dtex, tile, tile1, tile2, prefetch_lod_frac,
                                            st.px.next_texel_color, prefetch_texel1);
                }
            }

            // Shade and depth at the pixel.
            if constexpr (fb16) {
                shade.at<Full>(ce, st.px.shade_color);
            } else {
                st.px.shade_color.r = shade_at_pixel(r, coverage, ce.xoff, ce.yoff, pd.corr_drdx, pd.corr_drdy);
                st.px.shade_color.g = shade_at_pixel(g, coverage, ce.xoff, ce.yoff, pd.corr_dgdx, pd.corr_dgdy);
                st.px.shade_color.b = shade_at_pixel(b, coverage, ce.xoff, ce.yoff, pd.corr_dbdx, pd.corr_dbdy);
                st.px.shade_color.a = shade_at_pixel(a, coverage, ce.xoff, ce.yoff, pd.corr_dadx, pd.corr_dady);
            }
            const uint32_t sz = z_at_pixel(st, z, static_cast<uint32_t>(coverage), ce.xoff, ce.yoff);

            if constexpr (fb16) {
                color_dither = color_dither_line[x & 3];
                alpha_dither = alpha_dither_line[x & 3];
            } else {
                dither_values(st, x, y, color_dither, alpha_dither);
            }

            int32_t compare_alpha = 0;
            // (The specialised renderers are not chosen for keyed modes.)
            if constexpr (Cycles == 1)
                combiner_1cycle<fb16>(st, alpha_dither, coverage);
            else
                // (The inline texture path makes texel 0 at every pixel, and
                // its modes leave both texels unread by the second cycle.)
                combiner_2cycle<fb16>(st, alpha_dither, coverage, compare_alpha, !tex_inline || j == length);

            uint32_t memory_coverage = 0;
            if constexpr (fb16)
                fb_read16_pixel<true>(fbindex, fb_format, image_read_en, fb_dest,
                                memory_coverage, memory);
            else
                fb_read(st, curpixel, &memory_coverage);

            int32_t blend_en = 0;
            uint32_t coverage_wrap = 0;
            uint32_t cov = static_cast<uint32_t>(coverage);
            bool pass = true;
            if (z_compare_en)
                pass = z_compare<Memory, Modes>(st, zindex, sz, cov, memory_coverage, blend_en, coverage_wrap, memory,
                                                modes);
            else
                blend_setup_no_depth(st, dz_pix_enc, cov, memory_coverage, blend_en, coverage_wrap);

            if (pass)
                pass = alpha_compare(st, Cycles == 1 ? st.px.pixel_color.a : compare_alpha);
            if (pass)
                pass = coverage_test<Modes>(st, cov, ce.top_left);

            if (pass) {
                int32_t br, bg, bb;
                if constexpr (Cycles == 1)
                    blender_1cycle<fb16, Modes>(st, blend_en, coverage_wrap, br, bg, bb);
                else
                    blender_2cycle<fb16, Modes>(st, blend_en, coverage_wrap, br, bg, bb);
                if constexpr (fb16) {
                    const uint32_t stored =
                        fb_stored_coverage_in(stored_coverage_row, blend_en, cov, memory_coverage);
                    if (fb_format == 0) {
                        // The dither and the channels' top bits in one lookup each.
                        const uint8_t* top5 = top5_line[x & 3];
                        fb_write16_rgba_top5(fbindex, top5[uint8_t(br)], top5[uint8_t(bg)], top5[uint8_t(bb)], stored,
                                             memory);
                    } else {
                        color_dither_channels(br, bg, bb, color_dither);
                        fb_write16_pixel(fbindex, fb_format, br, bg, bb, stored, memory);
                    }
                } else {
                    dither_color(br, bg, bb, color_dither);
                    fb_write(st, curpixel, br, bg, bb, blend_en, cov, memory_coverage);
                }
                if (z_update_en)
                    z_store(zindex, sz, dz_pix_enc, memory);
            } else if constexpr (Cycles == 2) {
                blender_2cycle_rejected(st);
            }

            // Step to the next pixel.
            x += xinc;
            curpixel += static_cast<uint32_t>(xinc);
            zindex += static_cast<uint32_t>(xinc);
            fbindex += static_cast<uint32_t>(xinc);
            if constexpr (fb16) {
                shade.next();
            } else {
                wrap_add(r, drdx);
                wrap_add(g, dgdx);
                wrap_add(b, dbdx);
                wrap_add(a, dadx);
            }
            wrap_add(z, dzdx);
            if constexpr (textured && !tex_inline) {
                if (!stepped_tex)
                    tp = tex_pos_add(tp, dtex);
            }
        };

        // The specialised renderers inside RDRAM take the fully covered middle
        // of the line on its own (pixels first_full..last_full in drawing order).
        int32_t j = 0;
        if constexpr (fb16 && std::is_same_v<Memory, rdram_inside>) {
            int32_t first_full = length + 1, last_full = length;
            if (full.lo <= full.hi) {
                first_full = flip ? full.lo - xstart : xstart - full.hi;
                last_full = flip ? full.hi - xstart : xstart - full.lo;
                first_full = first_full < 0 ? 0 : first_full;
                last_full = last_full > length ? length : last_full;
            }
            for (; j < first_full && j <= length; j++)
                pixel.template operator()<false>(j);
            for (; j <= last_full; j++)
                pixel.template operator()<true>(j);
        }
        for (; j <= length; j++)
            pixel.template operator()<false>(j);
    }
}

bool refers_to(const int32_t* p, const color& c) { return p == &c.r || p == &c.g || p == &c.b || p == &c.a; }

bool combiner_cycle_reads(const combiner_inputs& in, const color& c)
{
    for (int i = 0; i < 3; i++)
        if (refers_to(in.rgb_a[i], c) || refers_to(in.rgb_b[i], c) || refers_to(in.rgb_c[i], c) ||
            refers_to(in.rgb_d[i], c))
            return true;
    return refers_to(in.alpha_a, c) || refers_to(in.alpha_b, c) || refers_to(in.alpha_c, c) ||
           refers_to(in.alpha_d, c);
}

bool blender_cycle_reads(const blender_inputs& in, const color& c)
{
    return in.color_1a == &c || in.color_2a == &c || refers_to(in.alpha_1b, c) || refers_to(in.alpha_2b, c);
}

// What a pixel reads before it is written at that pixel: the first combiner
// cycle's combined colour is the previous pixel's, and so is the first
// two-cycle blender cycle's memory colour (and with it that pixel's depth slope
// for the weight shifts). (The blended colour is only read by the second
// blender cycle, after the first has written it.)
bool reads_previous_pixel(const rdp_state& st)
{
    const bool two_cycle = st.modes.cycle_type == 1;
    const combiner_inputs& first_combiner_cycle = st.comb.inputs[two_cycle ? 0 : 1];
    if (combiner_cycle_reads(first_combiner_cycle, st.px.combined_color))
        return true;
    return two_cycle && blender_cycle_reads(st.blend.inputs[0], st.px.memory_color);
}

// A specialised variant with everything its pixel loop calls expanded into
// it, each in a function of its own (one function holding them all came out
// with longer code for each).
template <int Cycles, texture_work Work, pixel_path Path, texel_source Src, typename Memory,
          typename Modes = pixel_modes_of_call>
[[gnu::flatten, gnu::noinline]] void render_spans_expanded(rdp_state& st, int32_t start_line, int32_t end_line,
                                                           int32_t tile, int32_t flip)
{
    render_spans<Cycles, Work, Path, Src, Memory, Modes>(st, start_line, end_line, tile, flip);
}

// Whether every colour and depth halfword that lines start_line..end_line can
// reach lies inside RDRAM: columns 0..1023 of each line, with a line's width
// to spare on either side.
bool lines_inside_rdram(const rdp_state& st, int32_t start_line, int32_t end_line)
{
    const int64_t width = st.regs.fb_width;
    const int64_t first = int64_t(start_line < 0 ? 0 : start_line) * width - 1024;
    const int64_t last = int64_t(end_line > 1023 ? 1023 : end_line) * width + 2047;
    auto inside = [&](int64_t base) {
        return base + first >= 0 && rdram_range_inside(uint64_t(base + first), uint64_t(base + last));
    };
    return end_line >= start_line && inside(st.regs.fb_address >> 1) && inside(st.regs.zb_address >> 1);
}

template <int Cycles, texture_work Work, pixel_path Path, texel_source Src = texel_source::rgba16>
void render_spans_reaching(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip)
{
    if (lines_inside_rdram(st, start_line, end_line)) {
        // (Made for the modes of opaque and translucent surfaces with the texture
        // most drawn with, and of opaque untextured one-cycle surfaces.)
        if constexpr (Path == pixel_path::fb16_texture_p && Src == texel_source::rgba16) {
            if (pixel_modes_hold<pixel_modes_opaque>(st))
                return render_spans_expanded<Cycles, Work, Path, Src, rdram_inside, pixel_modes_opaque>(
                    st, start_line, end_line, tile, flip);
            if (pixel_modes_hold<pixel_modes_translucent>(st))
                return render_spans_expanded<Cycles, Work, Path, Src, rdram_inside, pixel_modes_translucent>(
                    st, start_line, end_line, tile, flip);
        }
        if constexpr (Path == pixel_path::fb16 && Work == texture_work::none && Cycles == 1) {
            if (pixel_modes_hold<pixel_modes_opaque>(st))
                return render_spans_expanded<Cycles, Work, Path, Src, rdram_inside, pixel_modes_opaque>(
                    st, start_line, end_line, tile, flip);
        }
        render_spans_expanded<Cycles, Work, Path, Src, rdram_inside>(st, start_line, end_line, tile, flip);
    } else
        render_spans_expanded<Cycles, Work, Path, Src, rdram_checked>(st, start_line, end_line, tile, flip);
}

// A specialised renderer (Path fb16): the 16-bit image, the tile and the
// reach of the lines into RDRAM are checked here, once per call.
template <int Cycles, texture_work Work>
void render_spans_fast(rdp_state& st, int32_t start_line, int32_t end_line, int32_t tile, int32_t flip)
{
    if (st.regs.fb_size != 2) {
        (Cycles == 1 ? st.pipe.generic_1cycle_fn : st.pipe.generic_2cycle_fn)(st, start_line, end_line, tile, flip);
        return;
    }
    if constexpr (Work == texture_work::one_texel) {
        const ::tile& tl = st.tex.tiles[tile & 7];
        const int32_t kind = st.tex.cycle_kind[0];
        if ((kind == tex_cycle_bilerp || kind == tex_cycle_point) && !st.pipe.lod_needed) {
            const bool persp = st.modes.persp_tex_en != 0;
            auto draw = [&]<texel_source Src>() {
                if (persp)
                    render_spans_reaching<Cycles, Work, pixel_path::fb16_texture_p, Src>(st, start_line, end_line,
                                                                                        tile, flip);
                else
                    render_spans_reaching<Cycles, Work, pixel_path::fb16_texture, Src>(st, start_line, end_line,
                                                                                      tile, flip);
            };
            if (!st.tex.use_tlut && tl.fetch_kind == 2)
                return draw.template operator()<texel_source::rgba16>();
            if (!st.tex.use_tlut && tl.fetch_kind == 14)
                return draw.template operator()<texel_source::ia16>();
            if (st.tex.use_tlut && tl.tlut_kind <= 2)
                return draw.template operator()<texel_source::palette4>();
            if (st.tex.use_tlut && ((tl.tlut_kind >= 4 && tl.tlut_kind <= 7) || tl.tlut_kind == 11 || tl.tlut_kind == 15))
                return draw.template operator()<texel_source::palette8>();
        }
    }
    render_spans_reaching<Cycles, Work, pixel_path::fb16>(st, start_line, end_line, tile, flip);
}

} // namespace

void render_spans_1cycle_fast_one_texel(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans_fast<1, texture_work::one_texel>(st, s, e, tile, flip);
}
void render_spans_1cycle_fast_no_texture(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans_fast<1, texture_work::none>(st, s, e, tile, flip);
}
void render_spans_2cycle_fast_one_texel(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans_fast<2, texture_work::one_texel>(st, s, e, tile, flip);
}
void render_spans_2cycle_fast_no_texture(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans_fast<2, texture_work::none>(st, s, e, tile, flip);
}

void render_spans_1cycle_complete(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<1, texture_work::complete>(st, s, e, tile, flip);
}
void render_spans_1cycle_one_texel(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<1, texture_work::one_texel>(st, s, e, tile, flip);
}
void render_spans_1cycle_no_texture(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<1, texture_work::none>(st, s, e, tile, flip);
}
void render_spans_2cycle_complete(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<2, texture_work::complete>(st, s, e, tile, flip);
}
void render_spans_2cycle_two_texels(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<2, texture_work::two_texels>(st, s, e, tile, flip);
}
void render_spans_2cycle_one_texel(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<2, texture_work::one_texel>(st, s, e, tile, flip);
}
void render_spans_2cycle_no_texture(rdp_state& st, int32_t s, int32_t e, int32_t tile, int32_t flip)
{
    render_spans<2, texture_work::none>(st, s, e, tile, flip);
}

void pipeline_state_init(rdp_state& st)
{
    st.pipe.render_spans_1cycle_fn = render_spans_1cycle_complete;
    st.pipe.render_spans_2cycle_fn = render_spans_2cycle_one_texel;
    st.pipe.generic_1cycle_fn = render_spans_1cycle_complete;
    st.pipe.generic_2cycle_fn = render_spans_2cycle_one_texel;
    st.regs.derived_stale = 1;
}

void derive_pipeline_state(rdp_state& st)
{
    const other_modes& m = st.modes;
    blender_derive_flags(st);
    texture_select_modes(st);

    bool lod_used[2], texel0_used[2], texel1_used[2];
    for (int32_t k = 0; k < 2; k++) {
        lod_used[k] = combiner_uses_lod_frac(st, k);
        texel0_used[k] = combiner_uses_texel0(st, k);
        texel1_used[k] = combiner_uses_texel1(st, k);
    }

    if (texel1_used[1])
        st.pipe.render_spans_1cycle_fn = render_spans_1cycle_complete;
    else if (texel0_used[1] || lod_used[1])
        st.pipe.render_spans_1cycle_fn = render_spans_1cycle_one_texel;
    else
        st.pipe.render_spans_1cycle_fn = render_spans_1cycle_no_texture;

    if (texel1_used[1])
        st.pipe.render_spans_2cycle_fn = render_spans_2cycle_complete;
    else if (texel1_used[0] || texel0_used[1])
        st.pipe.render_spans_2cycle_fn = render_spans_2cycle_two_texels;
    else if (texel0_used[0] || lod_used[0] || lod_used[1])
        st.pipe.render_spans_2cycle_fn = render_spans_2cycle_one_texel;
    else
        st.pipe.render_spans_2cycle_fn = render_spans_2cycle_no_texture;

    const bool lod_fraction_used =
        (m.cycle_type == 1 && (lod_used[0] || lod_used[1])) || (m.cycle_type == 0 && lod_used[1]);
    dither_configure(st, combiner_noise_in_use(st));
    st.pipe.reads_previous_pixel = reads_previous_pixel(st) ? 1 : 0;
    st.pipe.lod_needed = (m.tex_lod_en || lod_fraction_used) ? 1 : 0;

    // The specialised renderers where the modes allow them (the chroma key,
    // which games hardly use, is left to the generic ones).
    st.pipe.generic_1cycle_fn = st.pipe.render_spans_1cycle_fn;
    st.pipe.generic_2cycle_fn = st.pipe.render_spans_2cycle_fn;
    if (st.pipe.dither_by_position && !m.key_en) {
        const render_spans_fn_t one = st.pipe.render_spans_1cycle_fn, two = st.pipe.render_spans_2cycle_fn;
        if (one == render_spans_1cycle_one_texel)
            st.pipe.render_spans_1cycle_fn = render_spans_1cycle_fast_one_texel;
        else if (one == render_spans_1cycle_no_texture)
            st.pipe.render_spans_1cycle_fn = render_spans_1cycle_fast_no_texture;
        if (two == render_spans_2cycle_one_texel)
            st.pipe.render_spans_2cycle_fn = render_spans_2cycle_fast_one_texel;
        else if (two == render_spans_2cycle_no_texture)
            st.pipe.render_spans_2cycle_fn = render_spans_2cycle_fast_no_texture;
    }
}
