/*
 * Prepares what the inline pixel stages of the blender read: input pointers, shortcut flags and
 * the divider table. The pointers are set as soon as the modes change, the flags before the next
 * primitive, and the table once at start-up for all workers.
 */
#include "rdp/pipeline/blender.h"

uint8_t blend_div_table[0x8000];

namespace {

// Shared constant weights.
const int32_t full_alpha = 255;
const int32_t zero_color = 0;

// Stores addresses, not values, so later colour changes need no new resolve. They point into st
// itself, so a copied state must be resolved again.
void resolve_cycle(rdp_state& st, blender_inputs& in, const color& own, int32_t m1a, int32_t m1b, int32_t m2a,
                   int32_t m2b)
{
    const color* colors[4] = {&own, &st.px.memory_color, &st.regs.blend_color, &st.regs.fog_color};
    in.color_1a = colors[m1a & 3];
    in.color_2a = colors[m2a & 3];
    const int32_t* alpha_1b[4] = {&st.px.pixel_color.a, &st.regs.fog_color.a, &st.px.shade_color.a, &zero_color};
    const int32_t* alpha_2b[4] = {&st.blend.inv_pixel_alpha, &st.px.memory_color.a, &full_alpha, &zero_color};
    in.alpha_1b = alpha_1b[m1b & 3];
    in.alpha_2b = alpha_2b[m2b & 3];
}

// The hardware's divider, one quotient bit per step, from the 4-bit divisor d
// and the 11-bit numerator n.
uint8_t divide(uint32_t d, uint32_t n)
{
    uint32_t e = (~d) & 15;
    uint32_t q = 0;
    uint32_t p = (e + 1 + (n >> 8)) & 7;
    for (int j = 7; j >= 0; j--) {
        uint32_t x = 2 * p + ((n >> j) & 1);
        // A quotient bit of 1 makes the next step subtract d (adding e + 1, which is 16 - d), a 0
        // makes it add d. For d = 8 and n = 1024 the result is 128.
        uint32_t t = ((q >> (j + 1)) & 1) ? x + e + 1 : x + d;
        p = t & 7;
        if (t & 0x10)
            q |= 1u << j;
    }
    return static_cast<uint8_t>(q);
}

} // namespace

void resolve_blender_inputs(rdp_state& st)
{
    const other_modes& m = st.modes;
    resolve_cycle(st, st.blend.inputs[0], st.px.pixel_color, m.blend_m1a_0, m.blend_m1b_0, m.blend_m2a_0,
                  m.blend_m2b_0);
    resolve_cycle(st, st.blend.inputs[1], st.px.blended_pixel_color, m.blend_m1a_1, m.blend_m1b_1, m.blend_m2a_1,
                  m.blend_m2b_1);
}

void blender_derive_flags(rdp_state& st)
{
    const other_modes& m = st.modes;
    blender_state& bl = st.blend;
    // Selector 0 in both fields means pixel alpha and its inverse, so an opaque pixel can skip the
    // blend.
    bl.opaque_shortcut0 = (m.blend_m1b_0 == 0 && m.blend_m2b_0 == 0) ? 1 : 0;
    bl.opaque_shortcut1 = (m.blend_m1b_1 == 0 && m.blend_m2b_1 == 0) ? 1 : 0;
    bl.memory_alpha_b0 = m.blend_m2b_0 == 1 ? 1 : 0;
    bl.memory_alpha_b1 = m.blend_m2b_1 == 1 ? 1 : 0;
    bl.depth_shift_now = ((bl.memory_alpha_b0 && m.cycle_type == 0) || (bl.memory_alpha_b1 && m.cycle_type == 1)) ? 1 : 0;
    bl.depth_shift_prev = (bl.memory_alpha_b0 && m.cycle_type == 1) ? 1 : 0;
}

void blender_build_tables()
{
    for (uint32_t i = 0; i < 0x8000; i++)
        blend_div_table[i] = divide((i >> 11) & 15, i & 0x7ff);
}
