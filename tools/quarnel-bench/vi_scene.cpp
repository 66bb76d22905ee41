#include "tools/quarnel-bench/bench_scenes.h"

#include "tools/quarnel-bench/command_list.h"
#include "tools/quarnel-bench/scene_parts.h"
#include "tools/quarnel-bench/scene_recording.h"
#include "tools/quarnel-bench/scene_textures.h"
#include "tools/quarnel-bench/vi_registers.h"
#include "tools/quarnel-replay/headless_host.h"

namespace {

constexpr uint32_t large_image = 0x100000; // 640 x 480, 16-bit
constexpr uint32_t small_image = 0x200000; // 320 x 240, 16-bit
constexpr uint32_t fields = 10, pictures = 10;

// An image of 16 x 16 blocks in colour gradients, the two halves of each fill
// colour one step apart (neighbouring pixels differ, as after dithering), and
// lines of partial coverage (alpha bit clear) along some block edges, where the
// anti-alias filter works.
void draw_image(command_list& l, uint32_t address, uint32_t width, uint32_t height)
{
    l.set_scissor(0, 0, width, height);
    l.set_color_image(0, 2, width, address);
    l.set_other_modes(exact_modes(3));
    const uint32_t columns = width / 16, rows = height / 16;
    for (uint32_t by = 0; by < rows; by++)
        for (uint32_t bx = 0; bx < columns; bx++) {
            const uint32_t r = 2 + bx * 28 / columns, g = 2 + by * 28 / rows, b = 4 + ((bx + 2 * by) % 7) * 3;
            l.set_fill_color((rgba5551(r, g, b, 1) << 16) | rgba5551(r, g, b + 1, 1));
            l.fill_rectangle((bx * 16) << 2, (by * 16) << 2, (bx * 16 + 15) << 2, (by * 16 + 15) << 2);
        }
    l.set_fill_color((rgba5551(24, 24, 20, 0) << 16) | rgba5551(22, 22, 18, 0));
    for (uint32_t bx = 0; bx < columns; bx += 3)
        l.fill_rectangle((bx * 16) << 2, 0, (bx * 16) << 2, (height - 1) << 2);
    for (uint32_t by = 0; by < rows; by += 2)
        l.fill_rectangle(0, (by * 16) << 2, (width - 1) << 2, (by * 16) << 2);
    l.sync_pipe();
}

} // namespace

void vi_scene(headless_host& host)
{
    command_list l;
    draw_image(l, large_image, 640, 480);
    draw_image(l, small_image, 320, 240);
    l.sync_full();
    scene_run(host, l);

    uint32_t vi[14] = {};
    for (uint32_t field = 0; field < fields; field++) {
        vi_ntsc_640x480i(vi, vi_control::filtered_16bit, large_image, field & 1);
        scene_show(host, vi);
    }
    for (uint32_t picture = 0; picture < pictures; picture++) {
        vi_ntsc_320x240(vi, vi_control::filtered_16bit, small_image);
        scene_show(host, vi);
    }
}
