// The render-state commands: bit layouts and the stored forms of their values.
#include "command_builder.h"
#include "fake_host.h"
#include "rdp/pipeline/framebuffer.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

namespace {

// Sends raw or built command words and compares the registers they leave in the RDP state. A
// fixture test starts on a fresh host, runs a list and reads regs, modes or the framebuffer
// function pointers; a primitive is drawn just for the scissor that initialisation leaves. Raw
// words pin down the bit layout independently of the command builder, which the other tests rely
// on. The mode decoder is also called directly, bit by bit, against a table of fields.
class RenderState : public ::testing::Test {
protected:
    fake_host h;
    void SetUp() override { h.start(1); }
    render_regs& regs() { return rdp_current().regs; }
    void run(const cmd::words& w) { h.run_list(w); }
};

TEST_F(RenderState, SetConvertSignExtendsAndStoresOddCoefficients)
{
    struct conv_case {
        uint32_t field;
        int32_t stored;
    };
    // A field is read as nine-bit two's complement v and stored as 2 * v + 1: 0x100 is -256 and
    // gives -511, 0xff is 255 and gives 511.
    const conv_case cases[] = {{0x1ff, -1}, {0x100, -511}, {0, 1}, {0xff, 511}, {0x001, 3}, {0x101, -509}};
    for (const conv_case& c : cases) {
        SCOPED_TRACE(c.field);
        run(cmd::set_convert({.k0 = c.field, .k1 = c.field, .k2 = c.field, .k3 = c.field, .k4 = c.field,
                              .k5 = c.field}));
        EXPECT_EQ(regs().k0, c.stored);
        EXPECT_EQ(regs().k1, c.stored);
        EXPECT_EQ(regs().k2, c.stored);
        EXPECT_EQ(regs().k3, c.stored);
        // K4 and K5 are stored as they stand.
        EXPECT_EQ(regs().k4, static_cast<int32_t>(c.field));
        EXPECT_EQ(regs().k5, static_cast<int32_t>(c.field));
    }
}

TEST_F(RenderState, SetConvertAssemblesK2AcrossTheTwoWords)
{
    // K2 is split, four bits in word 0 and five in word 1: 0xf << 5 | 0x1f = 0x1ff, which is -1.
    // K0, K1 and K3 read 1 because a field of 0 is stored as 2 * 0 + 1.
    run({0x2c00000f, 0xf8000000}); // word 0 low nibble 0xf, word 1 top five bits 0x1f
    EXPECT_EQ(regs().k2, -1);
    EXPECT_EQ(regs().k0, 1);
    EXPECT_EQ(regs().k1, 1);
    EXPECT_EQ(regs().k3, 1);
    EXPECT_EQ(regs().k4, 0);
    EXPECT_EQ(regs().k5, 0);
    run({0x2c000008, 0x00000000}); // K2 field 0x100
    EXPECT_EQ(regs().k2, -511);
}

TEST_F(RenderState, SetPrimDepthKeepsTheDepthInPlaceAndDropsBit31)
{
    struct depth_case {
        uint32_t w1, prim_z;
        uint16_t delta;
    };
    // 0x80012345 splits into 0x0001 above and 0x2345 below. The depth stays in the upper half of
    // the word, without bit 31, and is not shifted down.
    const depth_case cases[] = {{0xffffffff, 0x7fff0000, 0xffff}, {0x80012345, 0x00010000, 0x2345},
                                {0x7ffe0001, 0x7ffe0000, 0x0001}};
    for (const depth_case& c : cases) {
        run({0x2e000000, c.w1});
        EXPECT_EQ(regs().prim_z, c.prim_z);
        EXPECT_EQ(regs().prim_delta_z, c.delta);
    }
}

TEST_F(RenderState, SetColorImageFieldsAndWidth)
{
    struct image_case {
        uint32_t w0, w1;
        uint32_t format, size, width, address;
    };
    // The width is sent less one in ten bits, so 0x13f means 320 and 0x3ff means 1024. In the
    // first case byte 0x10 holds the format in its top three bits and the size in the next two,
    // here 0 and 2. The second case shows the top byte of word 1 being dropped from the address.
    const image_case cases[] = {
        {0x3f10013f, 0x00100000, 0, 2, 320, 0x100000},
        {0x3f1803ff, 0xff7fffff, 0, 3, 1024, 0x7fffff},
        {0x3fe80000, 0x00000004, 7, 1, 1, 4},
        {0x3f680280, 0x00000000, 3, 1, 641, 0},
    };
    for (const image_case& c : cases) {
        SCOPED_TRACE(c.w0);
        run({c.w0, c.w1});
        EXPECT_EQ(regs().fb_format, c.format);
        EXPECT_EQ(regs().fb_size, c.size);
        EXPECT_EQ(regs().fb_width, c.width);
        EXPECT_EQ(regs().fb_address, c.address);
    }
}

TEST_F(RenderState, SetColorImageSelectsTheFramebufferMembersOfItsPixelSize)
{
    struct members {
        fb_write_fn_t write;
        fb_fill_fn_t fill;
        fb_read_fn_t read, read_pre;
    };
    const members by_size[4] = {{fb_write_4, fb_fill_4, fb_read_4, fb_read_pre_4},
                                {fb_write_8, fb_fill_8, fb_read_8, fb_read_pre_8},
                                {fb_write_16, fb_fill_16, fb_read_16, fb_read_pre_16},
                                {fb_write_32, fb_fill_32, fb_read_32, fb_read_pre_32}};
    const framebuffer_state& fb = rdp_current().fb;
    EXPECT_EQ(fb.fb_fill_fn, fb_fill_4); // after initialisation
    EXPECT_EQ(fb.fb_read_pre_fn, fb_read_pre_4);
    // The 4-bit set is already in place after the start, so size 0 proves something because
    // another size came before it.
    for (uint32_t size : {2u, 3u, 1u, 0u}) {
        run(cmd::set_color_image({.size = size}));
        EXPECT_EQ(fb.fb_write_fn, by_size[size].write);
        EXPECT_EQ(fb.fb_fill_fn, by_size[size].fill);
        EXPECT_EQ(fb.fb_read_fn, by_size[size].read);
        EXPECT_EQ(fb.fb_read_pre_fn, by_size[size].read_pre);
    }
}

TEST_F(RenderState, SetKeyRIgnoresTheTopBitsOfWord1)
{
    run({0x2bffffff, 0xffffffff});
    EXPECT_EQ(regs().key_width.r, 0xfff);
    EXPECT_EQ(regs().key_center.r, 0xff);
    EXPECT_EQ(regs().key_scale.r, 0xff);
    // Word 1 holds the width in bits 27..16, the centre in 15..8 and the scale in 7..0. The
    // largest width is therefore 0xfff, as the all-ones word above shows.
    run({0x2b000000, 0x0abc1234});
    EXPECT_EQ(regs().key_width.r, 0xabc);
    EXPECT_EQ(regs().key_center.r, 0x12);
    EXPECT_EQ(regs().key_scale.r, 0x34);
}

TEST_F(RenderState, SetKeyGbLayout)
{
    // Distinct digits make a swapped field visible. Word 0 carries two 12-bit widths, green first;
    // word 1 carries centre and scale bytes for green, then for blue.
    run({0x2a123456, 0x89abcdef});
    EXPECT_EQ(regs().key_width.g, 0x123);
    EXPECT_EQ(regs().key_width.b, 0x456);
    EXPECT_EQ(regs().key_center.g, 0x89);
    EXPECT_EQ(regs().key_scale.g, 0xab);
    EXPECT_EQ(regs().key_center.b, 0xcd);
    EXPECT_EQ(regs().key_scale.b, 0xef);
}

TEST_F(RenderState, ColourCommandsStoreRgbaFromWord1)
{
    // Fog, blend, primitive, environment and fill colour in one list. The primitive colour also
    // uses word 0, where 0x1f80 holds the lod minimum 0x1f and the fraction 0x80.
    run(cmd::list({{0x38000000, 0x01020304}, {0x39000000, 0x11121314}, {0x3a001f80, 0x21222324},
                   {0x3b000000, 0x31323334}, {0x37000000, 0xdeadbeef}}));
    const render_regs& r = regs();
    auto expect = [](const color& c, int32_t r0, int32_t g0, int32_t b0, int32_t a0) {
        EXPECT_EQ(c.r, r0);
        EXPECT_EQ(c.g, g0);
        EXPECT_EQ(c.b, b0);
        EXPECT_EQ(c.a, a0);
    };
    expect(r.fog_color, 1, 2, 3, 4);
    expect(r.blend_color, 0x11, 0x12, 0x13, 0x14);
    expect(r.prim_color, 0x21, 0x22, 0x23, 0x24);
    expect(r.env_color, 0x31, 0x32, 0x33, 0x34);
    EXPECT_EQ(r.prim_lod_min, 0x1fu);
    EXPECT_EQ(r.prim_lod_frac, 0x80u);
    EXPECT_EQ(r.fill_color, 0xdeadbeefu);
    run({0x3a00ff7f, 0});
    EXPECT_EQ(regs().prim_lod_min, 0x1fu); // bits 12..8 only
    EXPECT_EQ(regs().prim_lod_frac, 0x7fu);
}

TEST_F(RenderState, SetScissorAndSetMaskImageLayout)
{
    // In word 1, 0x03 sets bits 25 and 24, the field and keep_odd flags; the two 12-bit
    // coordinates follow. The mask image address keeps 24 bits, so 0xff123456 becomes 0x123456.
    run({0x2d123456, 0x03abcdef, 0x3e000000, 0xff123456});
    EXPECT_EQ(regs().scissor_xh, 0x123);
    EXPECT_EQ(regs().scissor_yh, 0x456);
    EXPECT_EQ(regs().scissor_field, 1u);
    EXPECT_EQ(regs().scissor_keep_odd, 1u);
    EXPECT_EQ(regs().scissor_xl, 0xabc);
    EXPECT_EQ(regs().scissor_yl, 0xdef);
    EXPECT_EQ(regs().zb_address, 0x123456u);
    run({0x2d000000, 0x02000000});
    EXPECT_EQ(regs().scissor_field, 1u);
    EXPECT_EQ(regs().scissor_keep_odd, 0u);
}

TEST_F(RenderState, InitialisationLeavesAScissorThatDrawsNothing)
{
    // The upper left corner lies beyond the largest 12-bit coordinate, 0xfff, and the lower right
    // one is 0, so no pixel can be inside until a Set_Scissor command arrives.
    EXPECT_EQ(regs().scissor_xh, 0x2000);
    EXPECT_EQ(regs().scissor_yh, 0x2000);
    EXPECT_EQ(regs().scissor_xl, 0);
    EXPECT_EQ(regs().scissor_yl, 0);
    EXPECT_EQ(rdp_current().regs.derived_stale, 1);

    // A pattern other than 0 and other than the fill colour shows whether the rectangle wrote
    // here; the list sets no scissor.
    h.put_word(0x1000, 0x55555555);
    run(cmd::list({cmd::set_color_image({.size = 2, .width = 64, .address = 0x1000}),
                   cmd::set_other_modes({.cycle_type = 3}), cmd::set_fill_color(0xffffffff),
                   cmd::fill_rectangle({.xh = 0, .yh = 0, .xl = 63 << 2, .yl = 15 << 2}), cmd::sync_full()}));
    EXPECT_EQ(h.word(0x1000), 0x55555555u);
    EXPECT_EQ(h.halfword(0x1002), 0x5555);
}

// Set_Other_Modes: every bit lands in its own field at the right weight.
struct mode_field {
    const char* name;
    // A pointer to member lets one loop read any field of a decoded other_modes.
    int32_t other_modes::*member;
    int word, hi, lo;
};
const mode_field mode_fields[] = {
    {"cycle_type", &other_modes::cycle_type, 0, 21, 20},
    {"persp_tex_en", &other_modes::persp_tex_en, 0, 19, 19},
    {"detail_tex_en", &other_modes::detail_tex_en, 0, 18, 18},
    {"sharpen_tex_en", &other_modes::sharpen_tex_en, 0, 17, 17},
    {"tex_lod_en", &other_modes::tex_lod_en, 0, 16, 16},
    {"en_tlut", &other_modes::en_tlut, 0, 15, 15},
    {"tlut_type", &other_modes::tlut_type, 0, 14, 14},
    {"sample_type", &other_modes::sample_type, 0, 13, 13},
    {"mid_texel", &other_modes::mid_texel, 0, 12, 12},
    {"bi_lerp0", &other_modes::bi_lerp0, 0, 11, 11},
    {"bi_lerp1", &other_modes::bi_lerp1, 0, 10, 10},
    {"convert_one", &other_modes::convert_one, 0, 9, 9},
    {"key_en", &other_modes::key_en, 0, 8, 8},
    {"rgb_dither_sel", &other_modes::rgb_dither_sel, 0, 7, 6},
    {"alpha_dither_sel", &other_modes::alpha_dither_sel, 0, 5, 4},
    {"blend_m1a_0", &other_modes::blend_m1a_0, 1, 31, 30},
    {"blend_m1a_1", &other_modes::blend_m1a_1, 1, 29, 28},
    {"blend_m1b_0", &other_modes::blend_m1b_0, 1, 27, 26},
    {"blend_m1b_1", &other_modes::blend_m1b_1, 1, 25, 24},
    {"blend_m2a_0", &other_modes::blend_m2a_0, 1, 23, 22},
    {"blend_m2a_1", &other_modes::blend_m2a_1, 1, 21, 20},
    {"blend_m2b_0", &other_modes::blend_m2b_0, 1, 19, 18},
    {"blend_m2b_1", &other_modes::blend_m2b_1, 1, 17, 16},
    {"force_blend", &other_modes::force_blend, 1, 14, 14},
    {"alpha_cvg_select", &other_modes::alpha_cvg_select, 1, 13, 13},
    {"cvg_times_alpha", &other_modes::cvg_times_alpha, 1, 12, 12},
    {"z_mode", &other_modes::z_mode, 1, 11, 10},
    {"cvg_dest", &other_modes::cvg_dest, 1, 9, 8},
    {"color_on_cvg", &other_modes::color_on_cvg, 1, 7, 7},
    {"image_read_en", &other_modes::image_read_en, 1, 6, 6},
    {"z_update_en", &other_modes::z_update_en, 1, 5, 5},
    {"z_compare_en", &other_modes::z_compare_en, 1, 4, 4},
    {"antialias_en", &other_modes::antialias_en, 1, 3, 3},
    {"z_source_sel", &other_modes::z_source_sel, 1, 2, 2},
    {"dither_alpha_en", &other_modes::dither_alpha_en, 1, 1, 1},
    {"alpha_compare_en", &other_modes::alpha_compare_en, 1, 0, 0},
};

TEST(RenderStateModes, EveryBitOfSetOtherModesDecodesIntoItsField)
{
    // Ties the table to the struct: a new field breaks the build here until this count, and with
    // it mode_fields, is brought up to date.
    static_assert(sizeof(other_modes) == 36 * sizeof(int32_t));
    for (int word = 0; word < 2; word++) {
        for (int bit = 0; bit < 32; bit++) {
            const uint32_t v = 1u << bit;
            const other_modes m = word == 0 ? decode_other_modes(v, 0) : decode_other_modes(0, v);
            int owners = 0;
            for (const mode_field& f : mode_fields) {
                const bool owns = f.word == word && bit >= f.lo && bit <= f.hi;
                owners += owns;
                // Bit 21 of word 0 must read as 1 << (21 - 20) = 2 in cycle_type, and as 0 in the
                // rest of the fields.
                EXPECT_EQ(m.*f.member, owns ? 1 << (bit - f.lo) : 0) << f.name << " word " << word << " bit " << bit;
            }
            // Word 0 bits 29..24 hold the command code; 31..30, 23..22 and 3..0 are unused.
            const bool ignored = word == 0 ? (bit >= 22 || bit <= 3) : bit == 15;
            // One owner for a used bit and none for an ignored one: the table then has neither
            // gaps nor overlaps.
            EXPECT_EQ(owners, ignored ? 0 : 1) << "word " << word << " bit " << bit;
        }
    }
}

TEST_F(RenderState, SetOtherModesSetsTheModesAndMarksTheConfigurationStale)
{
    // Cleared by hand because the start leaves it at 1, which would hide a command that does not
    // set it.
    rdp_current().regs.derived_stale = 0;
    run({0x2f000000, 0x00000040}); // only bit 6 of word 1
    const other_modes& m = rdp_current().modes;
    EXPECT_EQ(m.image_read_en, 1);
    EXPECT_EQ(m.cycle_type, 0);
    EXPECT_EQ(rdp_current().regs.derived_stale, 1);
    run({0x2f300000, 0x00000000}); // only bits 21..20 of word 0
    EXPECT_EQ(rdp_current().modes.cycle_type, 3);
    // The command replaces the whole set, so the bit from the previous command is gone.
    EXPECT_EQ(rdp_current().modes.image_read_en, 0);
    run(cmd::set_other_modes({.rgb_dither_sel = 2, .blend_m2b_1 = 3, .z_mode = 1, .cvg_dest = 2}));
    EXPECT_EQ(rdp_current().modes.rgb_dither_sel, 2);
    EXPECT_EQ(rdp_current().modes.blend_m2b_1, 3);
    EXPECT_EQ(rdp_current().modes.z_mode, 1);
    EXPECT_EQ(rdp_current().modes.cvg_dest, 2);
}

} // namespace
