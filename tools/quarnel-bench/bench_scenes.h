// The scenes of the benchmark's recorded workloads. Each draws through the
// command intake of a started headless host (see record_scene_trace). None of
// them draws on the random source (no RGB or alpha dither, no noise input, no
// VI gamma dither), so every worker count must give the same picture.
#pragma once

class headless_host;

// Ten frames of a game-like 320 x 240 scene, 16-bit colour and depth: a fill of
// both images; an opaque, textured, shaded, depth-tested, perspective-corrected,
// bilinear one-cycle layer over the whole screen, anti-aliased against memory;
// two layers of two-cycle triangles (texture times shade, fog in the blender's
// first cycle, anti-aliasing in the second); a translucent one-cycle layer;
// 20 copy-mode sprites; 10 one-cycle texture rectangles; a filtered picture.
void heavy_scene(headless_host& host);

// Ten frames of fills and copy-mode rectangles only (a background copied in
// strips, sprites, boxes), each ending in a screen update with the VI blanked.
void fill_copy_scene(headless_host& host);

// Screen updates only: ten fields of a filtered 640 x 480 interlaced picture,
// then ten filtered 320 x 240 pictures, of images that fills drew once.
void vi_scene(headless_host& host);
