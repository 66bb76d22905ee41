/*
 * Builds the 64-entry table from which the command intake takes each command's handler, length and
 * routing. A builder gives every id a placeholder and then overwrites the known ones; a static
 * object copies the result into the global array during static initialisation, so other static
 * initialisers must not rely on it. The routing flags matter only with several workers: a single
 * worker runs each handler directly, in stream order.
 */
#include "rdp/command_table.h"

#include "rdp/commands/render_state_commands.h"
#include "rdp/pipeline/combiner.h"
#include "rdp/raster/primitive_commands.h"
#include "rdp/rdp_hooks.h"
#include "rdp/texture/texture_commands.h"

namespace {
void no_op(const uint32_t*) {}
// The hook is optional. The table entry sets flush_first, so with several workers the batch has
// been drained before the hook runs.
void sync_full(const uint32_t*)
{
    if (g_rdp_hooks.sync_full)
        g_rdp_hooks.sync_full();
}

// The length of 8 lets the intake step over an id without a command; a length of 0 would keep it
// at the same word forever.
constexpr rdp_command unnamed = {no_op, 8, true, false, false, "???"};

struct table_builder {
    rdp_command t[64];
    // Lengths are in bytes and add up by parts: 32 for the edges, 64 for shade, 64 for texture and
    // 16 for depth, so id 0x0F takes 176, which just fills a batch slot of 44 words.
    // Set_Mask_Image runs on the caller as well as the workers because the intake publishes the
    // caller's zb_address.
    constexpr table_builder() : t{}
    {
        // Comes before the named entries, which overwrite it; 0x31, for one, keeps the
        // placeholder.
        for (auto& e : t)
            e = unnamed;
        set(0x00, {no_op, 8, true, false, false, "No_Op"});
        set(0x08, {fill_triangle, 32, false, true, false, "Fill_Triangle"});
        set(0x09, {fill_zbuffer_triangle, 48, false, true, false, "Fill_ZBuffer_Triangle"});
        set(0x0A, {texture_triangle, 96, false, true, false, "Texture_Triangle"});
        set(0x0B, {texture_zbuffer_triangle, 112, false, true, false, "Texture_ZBuffer_Triangle"});
        set(0x0C, {shade_triangle, 96, false, true, false, "Shade_Triangle"});
        set(0x0D, {shade_zbuffer_triangle, 112, false, true, false, "Shade_ZBuffer_Triangle"});
        set(0x0E, {shade_texture_triangle, 160, false, true, false, "Shade_Texture_Triangle"});
        set(0x0F, {shade_texture_zbuffer_triangle, 176, false, true, false, "Shade_Texture_Z_Buffer_Triangle"});
        set(0x24, {texture_rectangle, 16, false, true, false, "Texture_Rectangle"});
        set(0x25, {texture_rectangle_flip, 16, false, true, false, "Texture_Rectangle_Flip"});
        set(0x26, {no_op, 8, true, false, false, "Sync_Load"});
        set(0x27, {no_op, 8, true, false, false, "Sync_Pipe"});
        set(0x28, {no_op, 8, true, false, false, "Sync_Tile"});
        set(0x29, {sync_full, 8, true, false, true, "Sync_Full"});
        set(0x2A, {set_key_gb, 8, false, true, false, "Set_Key_GB"});
        set(0x2B, {set_key_r, 8, false, true, false, "Set_Key_R"});
        set(0x2C, {set_convert, 8, false, true, false, "Set_Convert"});
        set(0x2D, {set_scissor, 8, false, true, false, "Set_Scissor"});
        set(0x2E, {set_prim_depth, 8, false, true, false, "Set_Prim_Depth"});
        set(0x2F, {set_other_modes, 8, false, true, false, "Set_Other_Modes"});
        set(0x30, {load_tile, 8, false, true, false, "Load_TLUT"});
        set(0x32, {set_tile_size, 8, false, true, false, "Set_Tile_Size"});
        set(0x33, {load_block, 8, false, true, false, "Load_Block"});
        set(0x34, {load_tile, 8, false, true, false, "Load_Tile"});
        set(0x35, {set_tile, 8, false, true, false, "Set_Tile"});
        set(0x36, {fill_rectangle, 8, false, true, false, "Fill_Rectangle"});
        set(0x37, {set_fill_color, 8, false, true, false, "Set_Fill_Color"});
        set(0x38, {set_fog_color, 8, false, true, false, "Set_Fog_Color"});
        set(0x39, {set_blend_color, 8, false, true, false, "Set_Blend_Color"});
        set(0x3A, {set_prim_color, 8, false, true, false, "Set_Prim_Color"});
        set(0x3B, {set_env_color, 8, false, true, false, "Set_Env_Color"});
        set(0x3C, {set_combine, 8, false, true, false, "Set_Combine"});
        set(0x3D, {set_texture_image, 8, false, true, false, "Set_Texture_Image"});
        set(0x3E, {set_mask_image, 8, true, true, true, "Set_Mask_Image"});
        set(0x3F, {set_color_image, 8, false, true, false, "Set_Color_Image"});
    }
    constexpr void set(int id, const rdp_command& c) { t[id] = c; }
};

} // namespace

// Until table_init_instance is constructed the handlers are null and the lengths 0.
rdp_command rdp_commands[64] = {};

namespace {
// Fills the table before any code runs (the handlers are not constant expressions).
struct table_init {
    table_init()
    {
        table_builder b;
        for (int i = 0; i < 64; i++)
            rdp_commands[i] = b.t[i];
    }
} const table_init_instance;
} // namespace
