// The texels of a run of pixels, four at a time (SSE2) and eight at a time
// (AVX2, where the CPU has it), against the texture cycle of one pixel after
// another: random tiles (shifts either way, clamps, masks,
// mirrors), random TMEM, positions and steps whose w crosses the reciprocal
// table's shifts, stays about zero or goes negative, for every 16-bit texel
// source, both divides, with and without the mid-texel average, filtered and
// point-sampled (against the texture cycle).
#include "texture_support.h"

#include "rdp/texture/texel_run.h"

#include <gtest/gtest.h>

namespace {

struct lcg {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 13);
    }
    int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint32_t(hi - lo + 1)); }
};

struct source_case {
    const char* what;
    texel_source src;
    uint32_t format, size;
    const texel_lane_tables* tables;
};

template <texel_source Src, bool Persp>
void expect_run(rdp_state& st, const texel_run_table& runs, const source_case& c, lcg& r, int32_t trial, bool point)
{
    const tile& tl = st.tex.tiles[0];
    const bool mid = r.next() & 1;
    // w from a few texels to the whole range, steps small or large.
    const int32_t w_bits = r.range(4, 15), step_bits = r.range(6, 22);
    tex_pos p = {int32_t(r.next()), int32_t(r.next()), r.range(-(1 << w_bits), 1 << w_bits) << 16};
    tex_pos d = {r.range(-(1 << step_bits), 1 << step_bits), r.range(-(1 << step_bits), 1 << step_bits),
                 r.range(-(1 << step_bits), 1 << step_bits)};
    if (trial % 4 == 0) {
        // w about 0 and 1, where the table's shift is its largest, and s and t
        // small enough to stay in range there.
        p = {r.range(-0x20000, 0x20000), r.range(-0x20000, 0x20000), r.range(0, 0x1ffff)};
        d = {r.range(-0x400, 0x400), r.range(-0x400, 0x400), r.range(-0x800, 0x800)};
    }
    const int32_t count = r.range(1, texel_run_pixels);
    uint64_t run[texel_run_pixels];
    const tex_pos end = runs.run[int32_t(Src)][Persp](st.tex, mid, tl, *c.tables, p, d, count, run, point);
    // Point sampling against the texture cycle itself.
    st.tex.cycle_kind[0] = tex_cycle_point;
    st.tex.use_tlut = Src == texel_source::palette4 || Src == texel_source::palette8;
    st.modes.tlut_type = c.tables == &ia16_lane_tables;
    tex_pos q = p;
    for (int32_t i = 0; i < count; i++) {
        const tex_coords17 k = Persp ? tex_divide_persp(q.s >> 16, q.t >> 16, q.w >> 16)
                                     : tex_divide_plain(q.s >> 16, q.t >> 16, q.w >> 16);
        if (point) {
            color want{};
            texture_cycle(st, 0, want, color{}, tex_coord_saturate(k.s), tex_coord_saturate(k.t), 0);
            const color got = color_of_lanes(run[i]);
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
                << c.what << (Persp ? ", perspective" : ", plain") << ", point, trial " << trial << ", pixel " << i;
        } else {
            const uint64_t one = texel_lanes_bilerp16<Src>(st.tex, mid, tex_coord_saturate(k.s),
                                                           tex_coord_saturate(k.t), tl, *c.tables);
            ASSERT_EQ(run[i], one) << c.what << (Persp ? ", perspective" : ", plain") << ", trial " << trial
                                   << ", pixel " << i;
        }
        q = tex_pos_add(q, d);
    }
    EXPECT_EQ(end.s, q.s);
    EXPECT_EQ(end.t, q.t);
    EXPECT_EQ(end.w, q.w);
}

struct TexelRun : texture_fixture {
    void expect_every_source(const texel_run_table& runs);
};

void TexelRun::expect_every_source(const texel_run_table& runs)
{
    const source_case cases[] = {
        {"RGBA 16-bit", texel_source::rgba16, 0, 2, &rgba16_lane_tables},
        {"IA 16-bit", texel_source::ia16, 3, 2, &ia16_lane_tables},
        {"4-bit palette", texel_source::palette4, 2, 0, &rgba16_lane_tables},
        {"8-bit palette, IA entries", texel_source::palette8, 2, 1, &ia16_lane_tables},
    };
    lcg r{12345};
    for (const source_case& c : cases)
        for (int32_t trial = 0; trial < 300; trial++) {
            for (uint16_t& v : st().tex.tmem)
                v = uint16_t(r.next());
            st().tex.tmem_lanes_stale = ~0ull;
            set_tile(0, {.format = c.format, .size = c.size, .line = r.next() & 0x1ff, .tmem = r.next() & 0x1ff,
                         .palette = r.next() & 15, .clamp_t = r.next() & 1, .mirror_t = r.next() & 1,
                         .mask_t = r.next() % 11, .shift_t = r.next() & 15, .clamp_s = r.next() & 1,
                         .mirror_s = r.next() & 1, .mask_s = r.next() % 11, .shift_s = r.next() & 15});
            set_tile_size(0, r.next() & 0xfff, r.next() & 0xfff, r.next() & 0xfff, r.next() & 0xfff);
            auto both = [&]<texel_source Src>() {
                for (const bool point : {false, true}) {
                    expect_run<Src, true>(st(), runs, c, r, trial, point);
                    expect_run<Src, false>(st(), runs, c, r, trial, point);
                }
            };
            switch (c.src) {
            case texel_source::rgba16:
                both.template operator()<texel_source::rgba16>();
                break;
            case texel_source::ia16:
                both.template operator()<texel_source::ia16>();
                break;
            case texel_source::palette4:
                both.template operator()<texel_source::palette4>();
                break;
            case texel_source::palette8:
                both.template operator()<texel_source::palette8>();
                break;
            }
            if (HasFailure())
                return;
        }
}

TEST_F(TexelRun, FourAtATimeAsOneByOne)
{
    expect_every_source(texel_runs_sse2);
}

TEST_F(TexelRun, EightAtATimeAsOneByOne)
{
#if defined(QUARNEL_TEXEL_RUN_AVX2)
    if (!texel_run_avx2_supported())
        GTEST_SKIP() << "the CPU has no AVX2";
    expect_every_source(texel_runs_avx2);
#else
    GTEST_SKIP() << "built without the AVX2 forms";
#endif
}

// The AVX2 form reads TMEM as its own copy of the texels' lanes, which every
// writer of TMEM marks for remaking: after a write of each kind, covering all
// it writes with new values, the runs still give the texels of TMEM.
TEST_F(TexelRun, EightAtATimeFollowEveryTmemWriter)
{
#if defined(QUARNEL_TEXEL_RUN_AVX2)
    if (!texel_run_avx2_supported())
        GTEST_SKIP() << "the CPU has no AVX2";
    const source_case c = {"RGBA 16-bit", texel_source::rgba16, 0, 2, &rgba16_lane_tables};
    const uint32_t address = 0x100000;
    lcg r{777};
    auto fill_image = [&](uint32_t bytes, uint32_t width) {
        for (uint32_t a = address; a < address + bytes; a += 4)
            put32(a, r.next());
        set_texture_image(0, 2, width, address);
    };
    for (int32_t trial = 0; trial < 60; trial++) {
        const char* writer = "";
        switch (trial % 3) {
        case 0:
            writer = "TMEM writes";
            for (uint32_t h = 0; h < 2048; h++)
                put_tmem16(h, r.next());
            break;
        case 1:
            writer = "Load_Block of all TMEM";
            fill_image(4096, 1024);
            set_tile(7, {.format = 0, .size = 2, .line = 0, .tmem = 0});
            load_block(7, 0, 0, 2047, 0);
            break;
        case 2:
            writer = "Load_Tlut of the upper half";
            fill_image(512, 256);
            set_tile(7, {.format = 0, .size = 2, .line = 0, .tmem = 256});
            load_tlut(7, 0, 0, 255 << 2, 0);
            break;
        }
        SCOPED_TRACE(writer);
        set_tile(0, {.format = 0, .size = 2, .line = r.next() & 0x1ff, .tmem = r.next() & 0x1ff,
                     .mask_t = r.next() % 11, .mask_s = r.next() % 11});
        set_tile_size(0, r.next() & 0xfff, r.next() & 0xfff, r.next() & 0xfff, r.next() & 0xfff);
        for (const bool point : {false, true})
            expect_run<texel_source::rgba16, true>(st(), texel_runs_avx2, c, r, trial, point);
        if (HasFailure())
            return;
    }
#else
    GTEST_SKIP() << "built without the AVX2 forms";
#endif
}

} // namespace
