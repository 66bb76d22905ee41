// The modes that the depth and framebuffer stages test at every pixel, all
// fixed for a renderer call: read from the state (pixel_modes_of_call), or
// constants in a renderer made for the modes that opaque geometry is most
// often drawn with (pixel_modes_opaque), where those tests fold away.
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

// Depth test and write, opaque depth mode, anti-aliased without forced
// blending, an RGBA image read back, and the stored slope weighting the
// blend of the current pixel only.
struct pixel_modes_opaque {
    static constexpr int32_t z_compare_en = 1, z_update_en = 1, z_mode = 0, force_blend = 0, antialias_en = 1,
                             image_read_en = 1;
    static constexpr uint32_t fb_format = 0;
    static constexpr int32_t depth_shift_now = 1, depth_shift_prev = 0;

    explicit pixel_modes_opaque(const rdp_state&) {}

    // Whether the state's modes are these.
    static bool hold(const rdp_state& st)
    {
        const other_modes& m = st.modes;
        return m.z_compare_en == z_compare_en && m.z_update_en == z_update_en && m.z_mode == z_mode &&
               m.force_blend == force_blend && m.antialias_en == antialias_en &&
               m.image_read_en == image_read_en && st.regs.fb_format == fb_format &&
               st.blend.depth_shift_now == depth_shift_now && st.blend.depth_shift_prev == depth_shift_prev;
    }
};
