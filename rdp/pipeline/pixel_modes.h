// The modes that the depth and framebuffer stages test at every pixel, all
// fixed for a renderer call: read from the state (pixel_modes_of_call), or
// constants in a renderer made for the modes that opaque and translucent
// surfaces are most often drawn with, where those tests fold away.
#pragma once
#include "rdp/rdp_state.h"

#include <cstdint>

struct pixel_modes_of_call {
    int32_t z_compare_en, z_update_en, z_mode, force_blend, antialias_en, image_read_en;
    uint32_t fb_format;
    int32_t depth_shift_now, depth_shift_prev;

    explicit pixel_modes_of_call(const rdp_state& st)
        : z_compare_en(st.modes.z_compare_en), z_update_en(st.modes.z_update_en), z_mode(st.modes.z_mode),
          force_blend(st.modes.force_blend), antialias_en(st.modes.antialias_en),
          image_read_en(st.modes.image_read_en), fb_format(st.regs.fb_format),
          depth_shift_now(st.blend.depth_shift_now), depth_shift_prev(st.blend.depth_shift_prev)
    {
    }
};

// The render modes games draw most surfaces with, as constants. Opaque:
// depth test and write in the opaque depth mode, anti-aliased without forced
// blending, the RGBA image read back, and the stored slope weighting the
// blend of the current pixel only.
struct pixel_modes_opaque {
    static constexpr int32_t z_compare_en = 1, z_update_en = 1, z_mode = 0, force_blend = 0, antialias_en = 1,
                             image_read_en = 1;
    static constexpr uint32_t fb_format = 0;
    static constexpr int32_t depth_shift_now = 1, depth_shift_prev = 0;

    explicit pixel_modes_opaque(const rdp_state&) {}
};

// Translucent: depth test without write in the transparent depth mode,
// anti-aliased and always blended, the RGBA image read back, no stored slope
// in the blend.
struct pixel_modes_translucent {
    static constexpr int32_t z_compare_en = 1, z_update_en = 0, z_mode = 2, force_blend = 1, antialias_en = 1,
                             image_read_en = 1;
    static constexpr uint32_t fb_format = 0;
    static constexpr int32_t depth_shift_now = 0, depth_shift_prev = 0;

    explicit pixel_modes_translucent(const rdp_state&) {}
};

// Whether the state's modes are the constants of Fixed.
template <typename Fixed>
bool pixel_modes_hold(const rdp_state& st)
{
    const pixel_modes_of_call m(st);
    return m.z_compare_en == Fixed::z_compare_en && m.z_update_en == Fixed::z_update_en &&
           m.z_mode == Fixed::z_mode && m.force_blend == Fixed::force_blend &&
           m.antialias_en == Fixed::antialias_en && m.image_read_en == Fixed::image_read_en &&
           m.fb_format == Fixed::fb_format && m.depth_shift_now == Fixed::depth_shift_now &&
           m.depth_shift_prev == Fixed::depth_shift_prev;
}
