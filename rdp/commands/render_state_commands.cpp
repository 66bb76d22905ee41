/*
 * Unpacks the fields of each state command into the render state that rdp_current() returns; in a
 * batch every worker repeats this on its own state, so the copies stay in step. Most handlers only
 * mask and store. Set_Other_Modes also redirects the blender inputs and marks the derived
 * configuration stale, and Set_Color_Image tells the draw order and the framebuffer code about the
 * change.
 */
#include "rdp/commands/render_state_commands.h"

#include "rdp/pipeline/blender.h"
#include "rdp/pipeline/framebuffer.h"
#include "rdp/raster/draw_order.h"
#include "rdp/rdp_state.h"

namespace {

// Sign-extends a 9-bit conversion coefficient and stores it as 2v + 1.
int32_t convert_coefficient(uint32_t field)
{
    // The mask lets callers pass a shifted word with higher bits still set.
    int32_t v = static_cast<int32_t>(field & 0x1ff);
    // Bit 8 is the sign: 0x1ff becomes -1 and is stored as -1, while 0x100 becomes -256 and is
    // stored as -511.
    if (v & 0x100)
        v -= 512;
    return 2 * v + 1;
}

color rgba_from_word(uint32_t w)
{
    color c;
    c.r = (w >> 24) & 0xff;
    c.g = (w >> 16) & 0xff;
    c.b = (w >> 8) & 0xff;
    c.a = w & 0xff;
    return c;
}

} // namespace

other_modes decode_other_modes(uint32_t w0, uint32_t w1)
{
    // Extracts bits hi..lo, both included: for 21, 20 it shifts by 20 and masks with 3. A full
    // 32-bit field would not work, as the mask's shift would equal the word width.
    auto f = [](uint32_t w, int hi, int lo) {
        return static_cast<int32_t>((w >> lo) & ((1u << (hi - lo + 1)) - 1));
    };
    // The struct has no initialisers, so a field added to it must also be assigned here.
    other_modes m;
    m.cycle_type = f(w0, 21, 20);
    m.persp_tex_en = f(w0, 19, 19);
    m.detail_tex_en = f(w0, 18, 18);
    m.sharpen_tex_en = f(w0, 17, 17);
    m.tex_lod_en = f(w0, 16, 16);
    m.en_tlut = f(w0, 15, 15);
    m.tlut_type = f(w0, 14, 14);
    m.sample_type = f(w0, 13, 13);
    m.mid_texel = f(w0, 12, 12);
    m.bi_lerp0 = f(w0, 11, 11);
    m.bi_lerp1 = f(w0, 10, 10);
    m.convert_one = f(w0, 9, 9);
    m.key_en = f(w0, 8, 8);
    m.rgb_dither_sel = f(w0, 7, 6);
    m.alpha_dither_sel = f(w0, 5, 4);
    m.blend_m1a_0 = f(w1, 31, 30);
    m.blend_m1a_1 = f(w1, 29, 28);
    m.blend_m1b_0 = f(w1, 27, 26);
    m.blend_m1b_1 = f(w1, 25, 24);
    m.blend_m2a_0 = f(w1, 23, 22);
    m.blend_m2a_1 = f(w1, 21, 20);
    m.blend_m2b_0 = f(w1, 19, 18);
    m.blend_m2b_1 = f(w1, 17, 16);
    m.force_blend = f(w1, 14, 14);
    m.alpha_cvg_select = f(w1, 13, 13);
    m.cvg_times_alpha = f(w1, 12, 12);
    m.z_mode = f(w1, 11, 10);
    m.cvg_dest = f(w1, 9, 8);
    m.color_on_cvg = f(w1, 7, 7);
    m.image_read_en = f(w1, 6, 6);
    m.z_update_en = f(w1, 5, 5);
    m.z_compare_en = f(w1, 4, 4);
    m.antialias_en = f(w1, 3, 3);
    m.z_source_sel = f(w1, 2, 2);
    m.dither_alpha_en = f(w1, 1, 1);
    m.alpha_compare_en = f(w1, 0, 0);
    return m;
}

// Loads green and blue only; red comes from set_key_r, and neither handler touches the other's
// channels.
void set_key_gb(const uint32_t* w)
{
    render_regs& r = rdp_current().regs;
    r.key_width.g = (w[0] >> 12) & 0xfff;
    r.key_width.b = w[0] & 0xfff;
    r.key_center.g = (w[1] >> 24) & 0xff;
    r.key_scale.g = (w[1] >> 16) & 0xff;
    r.key_center.b = (w[1] >> 8) & 0xff;
    r.key_scale.b = w[1] & 0xff;
}

void set_key_r(const uint32_t* w)
{
    render_regs& r = rdp_current().regs;
    r.key_width.r = (w[1] >> 16) & 0xfff;
    r.key_center.r = (w[1] >> 8) & 0xff;
    r.key_scale.r = w[1] & 0xff;
}

void set_convert(const uint32_t* w)
{
    render_regs& r = rdp_current().regs;
    r.k0 = convert_coefficient(w[0] >> 13);
    r.k1 = convert_coefficient(w[0] >> 4);
    // k2 straddles the words: the low 4 bits of the first are its top bits, the high 5 of the
    // second its low bits. With 8 and 0 the field is 0x100, stored as -511.
    r.k2 = convert_coefficient(((w[0] & 0xf) << 5) | (w[1] >> 27));
    r.k3 = convert_coefficient(w[1] >> 18);
    r.k4 = (w[1] >> 9) & 0x1ff;
    r.k5 = w[1] & 0x1ff;
}

void set_scissor(const uint32_t* w)
{
    render_regs& r = rdp_current().regs;
    r.scissor_xh = (w[0] >> 12) & 0xfff;
    r.scissor_yh = w[0] & 0xfff;
    r.scissor_field = (w[1] >> 25) & 1;
    r.scissor_keep_odd = (w[1] >> 24) & 1;
    r.scissor_xl = (w[1] >> 12) & 0xfff;
    r.scissor_yl = w[1] & 0xfff;
}

void set_prim_depth(const uint32_t* w)
{
    render_regs& r = rdp_current().regs;
    // Drops bit 31 and leaves the depth in place at bits 30..16, without shifting it down.
    r.prim_z = w[1] & 0x7fff0000;
    r.prim_delta_z = w[1] & 0xffff;
}

void set_other_modes(const uint32_t* w)
{
    rdp_state& st = rdp_current();
    st.modes = decode_other_modes(w[0], w[1]);
    // Must follow the decode, because it selects by the new st.modes.
    resolve_blender_inputs(st);
    // Deriving waits for the next primitive, so several mode changes in a row cost one derivation.
    st.regs.derived_stale = 1;
}

void set_fill_color(const uint32_t* w) { rdp_current().regs.fill_color = w[1]; }
void set_fog_color(const uint32_t* w) { rdp_current().regs.fog_color = rgba_from_word(w[1]); }
void set_blend_color(const uint32_t* w) { rdp_current().regs.blend_color = rgba_from_word(w[1]); }

void set_prim_color(const uint32_t* w)
{
    render_regs& r = rdp_current().regs;
    r.prim_lod_min = (w[0] >> 8) & 0x1f;
    r.prim_lod_frac = w[0] & 0xff;
    r.prim_color = rgba_from_word(w[1]);
}

void set_env_color(const uint32_t* w) { rdp_current().regs.env_color = rgba_from_word(w[1]); }

void set_mask_image(const uint32_t* w) { rdp_current().regs.zb_address = w[1] & 0xffffff; }

void set_color_image(const uint32_t* w)
{
    rdp_state& st = rdp_current();
    // Called while the registers still describe the old image; framebuffer_select comes last
    // because it needs the new ones.
    draw_order_image_change(st);
    st.regs.fb_format = (w[0] >> 21) & 7;
    st.regs.fb_size = (w[0] >> 19) & 3;
    // The command holds the width minus one: 0x13f gives 320.
    st.regs.fb_width = (w[0] & 0x3ff) + 1;
    st.regs.fb_address = w[1] & 0xffffff;
    framebuffer_select(st);
}
