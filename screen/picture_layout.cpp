#include "screen/picture_layout.h"

#include <algorithm>
#include <cstdint>

namespace {

// round(n / d) for non-negative n and positive d.
int64_t rounded_div(int64_t n, int64_t d) { return (n + d / 2) / d; }

} // namespace

picture_layout picture_layout_for(int window_width, int window_height, int picture_width, int picture_height,
                                  const presenter_settings& settings)
{
    picture_layout layout;
    const int64_t ww = std::max(window_width, 1), wh = std::max(window_height, 1);
    const int64_t pw = std::max(picture_width, 1), ph = std::max(picture_height, 1);

    // Texels cut from each edge: crop pixels of the 640-wide raster, at most a quarter of the picture.
    const int64_t crop = std::clamp(settings.crop_overscan, 0, presenter_max_crop_overscan);
    const int64_t raster_rows = ph <= 288 ? 2 * ph : ph;
    const int64_t cut_x = std::min(rounded_div(crop * pw, 640), pw / 4);
    const int64_t cut_y = std::min(rounded_div(crop * ph, raster_rows), ph / 4);
    const int64_t tw = pw - 2 * cut_x, th = ph - 2 * cut_y;

    // The shown part's aspect as the fraction aspect_w : aspect_h (4:3 of the raster, cropped).
    const int64_t aspect_w = 4 * tw * ph, aspect_h = 3 * pw * th;

    int64_t sw = ww, sh = wh;
    if (settings.keep_aspect) {
        if (ww * aspect_h > wh * aspect_w)
            sw = rounded_div(wh * aspect_w, aspect_h);
        else
            sh = rounded_div(ww * aspect_h, aspect_w);
    }
    if (settings.integer_scaling) {
        if (settings.keep_aspect) {
            // Whole multiples of the picture's rows; the width follows the aspect.
            for (int64_t k = wh / th; k >= 1; k--) {
                const int64_t w = rounded_div(k * th * aspect_w, aspect_h);
                if (w <= ww) {
                    sw = w;
                    sh = k * th;
                    break;
                }
            }
        } else {
            if (ww / tw >= 1)
                sw = ww / tw * tw;
            if (wh / th >= 1)
                sh = wh / th * th;
        }
    }
    sw = std::max<int64_t>(sw, 1);
    sh = std::max<int64_t>(sh, 1);

    layout.shown = {static_cast<int>((ww - sw) / 2), static_cast<int>((wh - sh) / 2), static_cast<int>(sw),
                    static_cast<int>(sh)};
    layout.cut_x = static_cast<int>(cut_x);
    layout.cut_y = static_cast<int>(cut_y);
    return layout;
}
