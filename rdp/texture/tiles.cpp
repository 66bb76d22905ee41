/*
 * Decodes the tile commands into the current state's descriptors and refreshes the values derived
 * from them. Set_Tile and Set_Tile_Size write separate fields with separate derived values, so
 * either may come first.
 */
#include "rdp/texture/tiles.h"

#include "rdp/rdp_state.h"
#include "rdp/texture/texture_commands.h"

void tile_derive(rdp_state& st, int32_t index)
{
    tile& t = st.tex.tiles[index & 7];
    // Without a mask there is no wrap, so clamping is forced on. These values go stale if the
    // format, size, clamp or mask fields change without another call.
    t.clamp_on_s = (t.clamp_s != 0 || t.mask_s == 0) ? 1 : 0;
    t.clamp_on_t = (t.clamp_t != 0 || t.mask_t == 0) ? 1 : 0;
    t.mask_s_limited = t.mask_s < 10 ? t.mask_s : 10;
    t.mask_t_limited = t.mask_t < 10 ? t.mask_t : 10;
    t.fetch_kind = t.format * 4 + t.size;
    t.tlut_kind = t.size * 4 + ((t.format - 2) & 3);
}

void tile_set_size(tile& t, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    t.sl = static_cast<uint16_t>(sl & 0xfff);
    t.tl = static_cast<uint16_t>(tl & 0xfff);
    t.sh = static_cast<uint16_t>(sh & 0xfff);
    t.th = static_cast<uint16_t>(th & 0xfff);
    // Each bound loses its fraction before the subtraction: sl = 6 and sh = 124 give 31 - 1 = 30,
    // not 29. If sh lies below sl, the difference wraps within ten bits.
    t.clamp_diff_s = ((t.sh >> 2) - (t.sl >> 2)) & 0x3ff;
    t.clamp_diff_t = ((t.th >> 2) - (t.tl >> 2)) & 0x3ff;
}

void set_tile(const uint32_t* w)
{
    rdp_state& st = rdp_current();
    int32_t index = (w[1] >> 24) & 7;
    tile& t = st.tex.tiles[index];
    t.format = (w[0] >> 21) & 7;
    t.size = (w[0] >> 19) & 3;
    t.line = (w[0] >> 9) & 0x1ff;
    t.tmem = w[0] & 0x1ff;
    t.palette = (w[1] >> 20) & 0xf;
    t.clamp_t = (w[1] >> 19) & 1;
    t.mirror_t = (w[1] >> 18) & 1;
    t.mask_t = (w[1] >> 14) & 0xf;
    t.shift_t = (w[1] >> 10) & 0xf;
    t.clamp_s = (w[1] >> 9) & 1;
    t.mirror_s = (w[1] >> 8) & 1;
    t.mask_s = (w[1] >> 4) & 0xf;
    t.shift_s = w[1] & 0xf;
    tile_derive(st, index);
}

void set_tile_size(const uint32_t* w)
{
    rdp_state& st = rdp_current();
    tile_set_size(st.tex.tiles[(w[1] >> 24) & 7], (w[0] >> 12) & 0xfff, w[0] & 0xfff, (w[1] >> 12) & 0xfff,
                  w[1] & 0xfff);
}
