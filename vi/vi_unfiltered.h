// The VI's unfiltered paths: a direct copy of the colour image, the depth image
// or the coverage at the framebuffer's own resolution, with only the gamma stage.
#pragma once

// Resets the unfiltered path's frame state.
void vi_unfiltered_reset();
