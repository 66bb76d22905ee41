/*
 * Shows a console image without filtering: each output pixel is one framebuffer, depth or coverage
 * sample passed through gamma. vi_start_unfiltered reads the VI registers, works out the picture
 * size, and stores the addresses and a specialised row function in the shared frame.
 * vi_lines_unfiltered then runs that function over the rows belonging to the calling worker, and
 * vi_end_unfiltered hands the picture over. The start call must have returned true before the
 * other two run, because they take everything from frame and check nothing.
 */
#include "vi/vi.h"
#include "vi/vi_unfiltered.h"

#include "core/core_config.h"
#include "core/parallel.h"
#include "plugin/messages.h"
#include "plugin/rdram.h"
#include "rdp/intake.h"
#include "rdp/rdp_state.h"
#include "vi/vi_context.h"
#include "vi/vi_fetch.h"
#include "vi/vi_gamma.h"

namespace {

// Valid register values never give a picture wider than this ((0xfff * 1023) >> 10);
// a negative h_end - h_start does, through the unsigned product.
constexpr int32_t widest_picture = 4096;

// Limits the oversize warning to once; vi_unfiltered_reset leaves it set.
bool oversize_warning_given = false;

enum class source { colour16, colour32, depth, coverage, none };

struct unfiltered_frame;
using unfiltered_line_fn = void (*)(const unfiltered_frame& f, uint32_t y, uint32_t& seed);

struct unfiltered_frame {
    int32_t width = 0, height = 0; // of the picture
    uint32_t origin = 0;           // byte address of the colour image
    uint32_t depth_address = 0;    // byte address of the depth image
    uint32_t fb_width = 0;         // framebuffer row length in pixels
    // Null until a start succeeds, so no row may be drawn before then.
    unfiltered_line_fn line = nullptr;
};
unfiltered_frame frame;

// Source and gamma mode are template parameters, so the choice is made once per frame and not for
// each pixel.
template <source src, uint32_t gamma_mode>
void unfiltered_line(const unfiltered_frame& f, uint32_t y, uint32_t& seed)
{
    uint32_t* out = &vi_picture[static_cast<size_t>(y) * static_cast<size_t>(f.width)];
    // With no usable source the row is still cleared, since the picture would otherwise keep old
    // pixels.
    if constexpr (src == source::none) {
        for (int32_t x = 0; x < f.width; x++)
            out[x] = 0;
        (void)seed;
        return;
    } else {
        // Rows are fb_width apart in memory but f.width apart in the output. The masks below wrap
        // the index, so a bad origin or size stays within RDRAM.
        const uint32_t row = f.fb_width * y;
        for (int32_t x = 0; x < f.width; x++) {
            const uint32_t i = static_cast<uint32_t>(x) + row;
            uint32_t r, g, b;
            if constexpr (src == source::colour16 || src == source::colour32) {
                vi_pixel px;
                if constexpr (src == source::colour16)
                    vi_rgb_from16(px, rdram_read16(((f.origin >> 1) + i) & rdram_halfword_mask));
                else
                    vi_rgb_from32(px, rdram_read32(((f.origin >> 2) + i) & rdram_word_mask));
                r = px.r;
                g = px.g;
                b = px.b;
            } else if constexpr (src == source::depth) {
                // Keeps the upper byte of the 16-bit depth value as a grey level.
                r = g = b = rdram_read16(((f.depth_address >> 1) + i) & rdram_halfword_mask) >> 8;
            } else {
                uint8_t hidden;
                uint32_t p = rdram_read16_hidden(((f.origin >> 1) + i) & rdram_halfword_mask, &hidden);
                // The pixel's low bit goes above the hidden bits, and the shift spreads the result
                // over the byte: low bit 1 with hidden 3 gives 7, then 224.
                r = g = b = (((p & 1) << 2) | hidden) << 5;
            }
            vi_apply_gamma<gamma_mode>(r, g, b, seed);
            out[x] = (r << 16) | (g << 8) | b;
        }
    }
}

template <source src>
unfiltered_line_fn pick_by_gamma(uint32_t gamma_mode)
{
    switch (gamma_mode) {
    case 0: return unfiltered_line<src, 0>;
    case 1: return unfiltered_line<src, 1>;
    case 2: return unfiltered_line<src, 2>;
    default: return unfiltered_line<src, 3>;
    }
}

unfiltered_line_fn pick_line(source src, uint32_t gamma_mode)
{
    switch (src) {
    case source::colour16: return pick_by_gamma<source::colour16>(gamma_mode);
    case source::colour32: return pick_by_gamma<source::colour32>(gamma_mode);
    case source::depth: return pick_by_gamma<source::depth>(gamma_mode);
    case source::coverage: return pick_by_gamma<source::coverage>(gamma_mode);
    // Gamma is never applied to blank rows, so one instantiation serves every mode.
    default: return unfiltered_line<source::none, 0>;
    }
}

} // namespace

void vi_unfiltered_reset() { frame = unfiltered_frame{}; }

bool vi_start_unfiltered()
{
    const uint32_t h_start_reg = vi_reg(VI_H_START), v_start_reg = vi_reg(VI_V_START);
    const int32_t hres = static_cast<int32_t>(h_start_reg & 0x3ff) - static_cast<int32_t>((h_start_reg >> 16) & 0x3ff);
    const int32_t vres =
        (static_cast<int32_t>(v_start_reg & 0x3ff) - static_cast<int32_t>((v_start_reg >> 16) & 0x3ff)) >> 1;
    const uint32_t x_scale = vi_reg(VI_X_SCALE) & 0xfff, y_scale = vi_reg(VI_Y_SCALE) & 0xfff;
    // A span of 640 with a scale of 0x200 gives 320. A negative span wraps: -1 with scale 0x400
    // gives 4194303, which passes the test for <= 0 and is caught by the size check below.
    int32_t width = static_cast<int32_t>((x_scale * static_cast<uint32_t>(hres)) >> 10);
    int32_t height = static_cast<int32_t>((y_scale * static_cast<uint32_t>(vres)) >> 10);
    // Only one field of every frame is shown.
    if (width <= 0 || height <= 0 || (vi_reg(VI_V_CURRENT_LINE) & 1) != 0)
        return false;

    // The picture must fit vi_picture: keep the width where a valid register set
    // can produce it, and cut the rows that do not fit.
    if (static_cast<int64_t>(width) * height > vi_picture_words) {
        // Width is positive here, so the division is valid. Rows are cut, not columns, unless the
        // width exceeds widest_picture.
        int32_t w = width < widest_picture ? width : widest_picture;
        int32_t h = height < vi_picture_words / w ? height : vi_picture_words / w;
        if (!oversize_warning_given) {
            msg_warning("vi_start_unfiltered: picture of %d x %d pixels does not fit the output buffer, showing %d x %d",
                        width, height, w, h);
            oversize_warning_given = true;
        }
        width = w;
        height = h;
    }

    const vi_control ctl = vi_decode_control(vi_reg(VI_CONTROL));
    // Without a configuration the colour image is shown.
    const int32_t mode = g_vi.config ? g_vi.config->vi_mode : 1;
    source src = source::none;
    if (mode == 1) {
        if (ctl.type == 2)
            src = source::colour16;
        else if (ctl.type == 3)
            src = source::colour32;
        else
            msg_warning("Invalid framebuffer format %d", static_cast<int>(ctl.type));
    } else if (mode == 2) {
        src = source::depth;
    } else if (mode == 3) {
        src = source::coverage;
    } else {
        msg_warning("Unknown VI mode %d\n", mode);
    }

    // Frame is only changed once every early return is past, so a refused start leaves the
    // previous values in place.
    frame.width = width;
    frame.height = height;
    frame.origin = vi_reg(VI_ORIGIN) & 0xffffff;
    frame.fb_width = vi_reg(VI_WIDTH) & 0xfff;
    frame.depth_address = published_zb_address;
    frame.line = pick_line(src, vi_gamma_mode(ctl));
    vi_picture_written(0, int64_t(frame.width) * frame.height);
    return true;
}

void vi_lines_unfiltered()
{
    const unfiltered_frame& f = frame;
    const uint32_t step = worker_count.load(std::memory_order_relaxed);
    uint32_t seed = vi_gamma_seed();
    // Rows are interleaved: with four workers, worker 1 draws rows 1, 5, 9 and so on, so no two
    // workers with different ids write the same row.
    for (uint32_t y = rdp_current().worker_id; y < static_cast<uint32_t>(f.height); y += step)
        f.line(f, y, seed);
    // Storing the seed back lets the next call continue the sequence instead of repeating it.
    vi_gamma_seed() = seed;
}

void vi_end_unfiltered()
{
    vi_hand_over(frame.width, frame.height, frame.width, frame.height);
}
