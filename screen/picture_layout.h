// Where the picture goes in the window: the rectangle it is shown in (window
// coordinates with the origin at the bottom-left corner, as OpenGL counts them) and
// the texels cut from its edges.
#pragma once
#include "screen/presenter_settings.h"

struct window_rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const window_rect&) const = default;
};

struct picture_layout {
    window_rect shown;
    int cut_x = 0; // texels cut from the left and from the right edge
    int cut_y = 0; // texels cut from the top and from the bottom edge
};

// The picture is width x height texels and stands for a 4:3 raster 640 pixels wide
// and, for a picture of at most 288 rows (one field), twice its height. The crop is
// counted in pixels of that raster.
picture_layout picture_layout_for(int window_width, int window_height, int picture_width, int picture_height,
                                  const presenter_settings& settings);
