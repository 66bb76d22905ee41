#include "rdp/raster/primitive_commands.h"

#include "rdp/raster/edge_walker.h"
#include "rdp/rdp_state.h"

#include <cstring>

namespace {

// Triangles: the edge block, then the shade, texture and depth blocks that
// the command code's bits 2, 1 and 0 announce, each copied to its fixed place
// in the walker input; absent blocks stay zero.
void triangle(const uint32_t* w, uint32_t code)
{
    rdp_state& st = rdp_current();
    edge_input in{};
    const uint32_t* src = w;
    std::memcpy(&in.w[0], src, 8 * sizeof(uint32_t));
    src += 8;
    if (code & 4) {
        std::memcpy(&in.w[8], src, 16 * sizeof(uint32_t));
        src += 16;
    }
    if (code & 2) {
        std::memcpy(&in.w[24], src, 16 * sizeof(uint32_t));
        src += 16;
    }
    if (code & 1)
        std::memcpy(&in.w[40], src, 4 * sizeof(uint32_t));
    edge_walk(st, in);
}

// The walker input of a rectangle: a left-major triangle with two vertical
// edges, xh on the left and xl on the right, from yh down to yl. Copy and fill
// modes include the bottom line (yl raised to the end of its line).
edge_input rectangle_edges(const rdp_state& st, uint32_t code, uint32_t w0, uint32_t w1, uint32_t tilenum)
{
    const uint32_t xl = (w0 >> 12) & 0xfff, yl = w0 & 0xfff;
    const uint32_t xh = (w1 >> 12) & 0xfff, yh = w1 & 0xfff;
    const uint32_t ylb = st.modes.cycle_type >= 2 ? (yl | 3) : yl;
    edge_input in{};
    in.w[0] = (code << 24) | 0x800000 | (tilenum << 16) | ylb;
    in.w[1] = (ylb << 16) | yh;
    in.w[2] = xl << 14;
    in.w[4] = xh << 14;
    in.w[6] = xl << 14;
    return in;
}

// Texture rectangles: s and t at the top-left corner; the steps carry five more
// fraction bits than s and t and are split into integer and fraction words.
// `flip` swaps the axes: t steps per pixel and s per line.
void texture_rect(const uint32_t* w, uint32_t code, bool flip)
{
    rdp_state& st = rdp_current();
    edge_input in = rectangle_edges(st, code, w[0], w[1], (w[1] >> 24) & 7);
    const int32_t dsdx = static_cast<int16_t>(w[3] >> 16);
    const int32_t dtdy = static_cast<int16_t>(w[3] & 0xffff);
    const uint32_t s_int = static_cast<uint32_t>(dsdx >> 5) & 0xffff, s_frac = static_cast<uint32_t>(dsdx & 0x1f) << 11;
    const uint32_t t_int = static_cast<uint32_t>(dtdy >> 5) & 0xffff, t_frac = static_cast<uint32_t>(dtdy & 0x1f) << 11;
    // Per pixel (words 26, 30) and per line (words 32/34, 36/38).
    const uint32_t x_int = flip ? t_int : s_int << 16, x_frac = flip ? t_frac : s_frac << 16;
    const uint32_t y_int = flip ? s_int << 16 : t_int, y_frac = flip ? s_frac << 16 : t_frac;
    in.w[24] = w[2];
    in.w[26] = x_int;
    in.w[30] = x_frac;
    in.w[32] = in.w[34] = y_int;
    in.w[36] = in.w[38] = y_frac;
    edge_walk(st, in);
}

} // namespace

void fill_triangle(const uint32_t* w) { triangle(w, 0x08); }
void fill_zbuffer_triangle(const uint32_t* w) { triangle(w, 0x09); }
void texture_triangle(const uint32_t* w) { triangle(w, 0x0a); }
void texture_zbuffer_triangle(const uint32_t* w) { triangle(w, 0x0b); }
void shade_triangle(const uint32_t* w) { triangle(w, 0x0c); }
void shade_zbuffer_triangle(const uint32_t* w) { triangle(w, 0x0d); }
void shade_texture_triangle(const uint32_t* w) { triangle(w, 0x0e); }
void shade_texture_zbuffer_triangle(const uint32_t* w) { triangle(w, 0x0f); }

void texture_rectangle(const uint32_t* w) { texture_rect(w, 0x24, false); }
void texture_rectangle_flip(const uint32_t* w) { texture_rect(w, 0x25, true); }

void fill_rectangle(const uint32_t* w)
{
    rdp_state& st = rdp_current();
    edge_walk(st, rectangle_edges(st, 0x36, w[0], w[1], 0));
}
