// Random command words and random stage inputs: the texture unit and the copy
// renderer stay within TMEM, the tables and RDRAM (checked by the sanitizer
// builds) and fail only through the fatal message for formats 5..7.
#include "texture_support.h"

#include "rdp/raster/copy_renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A linear congruential generator, so a fixed seed replays the same sequence of draws.
struct lcg {
    uint32_t state;
    uint32_t next()
    {
        // Modulo 2^32 the low bits of the state repeat quickly (bit 0 just alternates), and
        // callers mostly take low bits with % or &, so the result folds the high bits down onto
        // them.
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    }
    // Sign-extends the low 16 bits: 0xffff gives -1, and the range is -32768..32767.
    int32_t s16() { return int32_t(int16_t(next())); }
};

using TextureRandom = texture_fixture;

TEST_F(TextureRandom, CommandsAndStagesStayInBounds)
{
    lcg r{12345};
    static constexpr uint32_t texture_commands[] = {0x30, 0x32, 0x33, 0x34, 0x35, 0x3d};
    int fatal = 0;
    for (int i = 0; i < 3000; i++) {
        // The six commands share the tile and image state, so a load runs with whatever earlier
        // iterations left there.
        const uint32_t id = texture_commands[r.next() % 6];
        uint32_t w0 = (id << 24) | (r.next() & 0x00ffffff);
        uint32_t w1 = r.next();
        // Bounds only the start address, below 8 MB; a load from near the top can still read past
        // the end.
        if (id == 0x3d)
            w1 &= 0x007fffff; // keep the image mostly inside RDRAM
        run(w0, w1);
        // A refused load sets this flag, and refusals are expected here, so it is cleared rather
        // than checked.
        pipeline_crashed.store(0);

        other_modes& m = st().modes;
        // One draw supplies all the switches: bits 0..12 are single mode flags, bit 13 is
        // lod_needed, bits 14..16 give max_level 0..7 and bits 17..21 give prim_lod_min 0..31.
        const uint32_t bits = r.next();
        m.persp_tex_en = bits & 1;
        m.detail_tex_en = (bits >> 1) & 1;
        m.sharpen_tex_en = (bits >> 2) & 1;
        m.tex_lod_en = (bits >> 3) & 1;
        m.en_tlut = (bits >> 4) & 1;
        m.tlut_type = (bits >> 5) & 1;
        m.sample_type = (bits >> 6) & 1;
        m.mid_texel = (bits >> 7) & 1;
        m.bi_lerp0 = (bits >> 8) & 1;
        m.bi_lerp1 = (bits >> 9) & 1;
        m.convert_one = (bits >> 10) & 1;
        m.alpha_compare_en = (bits >> 11) & 1;
        m.dither_alpha_en = (bits >> 12) & 1;
        st().pipe.lod_needed = (bits >> 13) & 1;
        st().raster.max_level = int32_t((bits >> 14) & 7);
        st().regs.prim_lod_min = (bits >> 17) & 31;
        // The shift leaves a signed 10-bit range, -512..511.
        st().regs.k0 = r.s16() >> 6;
        st().regs.k3 = r.s16() >> 6;
        // Comes after the mode writes and before the stages, so that the selection matches this
        // iteration's modes.
        texture_select_modes(st());

        try {
            const tex_pos p{int32_t(r.next()), int32_t(r.next()), int32_t(r.next())};
            const tex_pos d{int32_t(r.next()), int32_t(r.next()), int32_t(r.next())};
            // Gives -1..10, so lengths of zero and below are tried too.
            const int32_t length = int32_t(r.next() % 12) - 1;
            const lod_line ln = lod_line_info(st(), int32_t(r.next() % 1024), length, length + int32_t(r.next() % 4));
            // The second tile wraps from 7 to 0, staying within the eight tiles.
            int32_t tile1 = int32_t(r.next() & 7), tile2 = (tile1 + 1) & 7;
            color c0{}, c1{};
            // The colours are not compared with anything; these calls only have to stay in bounds.
            tex_stage_1cycle(st(), p, d, int32_t(r.next() % 12), ln, tile1, tile1, st().px.lod_frac, c0);
            tex_stage_1cycle_next(st(), p, d, int32_t(r.next() % 12), ln, tile1, tile1, st().px.lod_frac, c1);
            tex_stage_2cycle(st(), p, d, tile1, tile1, tile2, st().px.lod_frac, c0, c1);
            fetch_texels_copy(st(), r.s16(), r.s16(), int32_t(r.next()));

            // A copy-mode line at a random place.
            st().regs.fb_size = r.next() % 4;
            st().regs.fb_width = 1 + r.next() % 1024;
            // Covers 16 MB, so the line can also lie wholly outside RDRAM.
            st().regs.fb_address = r.next() & 0xffffff;
            st().raster.deltas.dsdx = int32_t(r.next());
            st().raster.deltas.dtdx = int32_t(r.next());
            st().raster.deltas.dwdx = int32_t(r.next());
            const int32_t y = int32_t(r.next() % 1024);
            span& sp = st().raster.span_table[y];
            sp.valid = 1;
            // The ends are drawn independently from 0..4095, so xstart may lie on either side of
            // xend.
            sp.xstart = int32_t(r.next() & 0xfff);
            sp.xend = int32_t(r.next() & 0xfff);
            sp.s = int32_t(r.next());
            sp.t = int32_t(r.next());
            sp.w = int32_t(r.next());
            // First and last row are both y, the one span filled in above.
            render_spans_copy(st(), y, y, int32_t(r.next() & 7), int32_t(r.next() & 1));
            pipeline_crashed.store(0);
        } catch (const fatal_message& e) {
            // A throw skips the rest of the iteration; a message with any other text fails the
            // test.
            EXPECT_NE(std::string(e.what()).find("unknown texture format"), std::string::npos) << e.what();
            fatal++;
        }
    }
    // Random Set_Tile words give formats 5..7 often enough.
    EXPECT_GT(fatal, 0);
}

} // namespace
