/*
 * Encodes drawing state, texture loads, rectangles and triangles as 64-bit commands in one static
 * buffer, then hands that buffer to the RDP and waits. The encoders all end in rdp_cmd, which
 * appends at list_length, so commands run in the order of the calls. rdp_begin must come first
 * because it sets the pointer that rdp_cmd writes through. State set by one command stays in force
 * for later ones, so a helper that changes modes or images affects what is drawn after it.
 */
#include "rdp.h"

#define LIST_WORDS 32768
static uint32_t command_list[LIST_WORDS] __attribute__((aligned(8)));
/* Uncached alias of command_list: the RDP reads RDRAM and would not see words still held in the
   CPU's data cache. */
static volatile uint32_t* list_base;
static uint32_t list_length;

void rdp_begin(void)
{
    list_base = (volatile uint32_t*)UNCACHED(command_list);
    list_length = 0;
}

/* Two words are kept back at the end of the buffer. */
void rdp_cmd(uint32_t w0, uint32_t w1)
{
    if (list_length + 2 > LIST_WORDS - 2)
        return; /* full: the rest of the frame is dropped */
    list_base[list_length++] = w0;
    list_base[list_length++] = w1;
}

void rdp_run(void)
{
    rdp_cmd(0x29000000, 0); /* Sync_Full */
    DPC_STATUS_REG = 0x1;   /* commands come from RDRAM */
    DPC_START_REG = PHYS(command_list);
    /* Writing the end address starts the transfer, so the start address has to be set before it. */
    DPC_END_REG = PHYS(command_list) + list_length * 4;
    while (!(MI_INTR_REG & MI_INTR_DP)) {
    }
    /* Without clearing the interrupt the next run would find it still pending and return before
       its own list was done. */
    MI_INIT_MODE_REG = MI_CLEAR_DP_INTR;
    list_length = 0;
}

void rdp_sync_pipe(void) { rdp_cmd(0x27000000, 0); }
void rdp_sync_load(void) { rdp_cmd(0x26000000, 0); }
void rdp_sync_tile(void) { rdp_cmd(0x28000000, 0); }

/* The width field holds width - 1, so 320 is stored as 319. The address must be physical; only its
   low 24 bits are kept. */
void rdp_set_color_image(uint32_t format, uint32_t size, uint32_t width, uint32_t addr)
{
    rdp_cmd(0x3F000000 | (format << 21) | (size << 19) | ((width - 1) & 0x3FF), addr & 0xFFFFFF);
}

void rdp_set_mask_image(uint32_t addr) { rdp_cmd(0x3E000000, addr & 0xFFFFFF); }

/* Whole pixels become 10.2 fixed point. The fields are not masked, so coordinates must stay below
   1024: 1024 * 4 needs 13 bits and would spill into the field above. */
void rdp_set_scissor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    rdp_cmd(0x2D000000 | ((x0 * 4) << 12) | (y0 * 4), ((x1 * 4) << 12) | (y1 * 4));
}

void rdp_set_other_modes(uint32_t w0, uint32_t w1) { rdp_cmd(0x2F000000 | w0, w1); }

/* The selectors of both cycles are interleaved over the two words. Their widths differ: the colour
   inputs A and B take 4 bits, C takes 5 and D takes 3, while the alpha inputs take 3 each.
   CC_ZERO_C, 16, therefore fits only in C. */
void rdp_set_combine(cc_rgb rgb0, cc_rgb alpha0, cc_rgb rgb1, cc_rgb alpha1)
{
    uint32_t w0 = 0x3C000000 | ((uint32_t)(rgb0.a & 0xF) << 20) | ((uint32_t)(rgb0.c & 0x1F) << 15) |
                  ((uint32_t)(alpha0.a & 7) << 12) | ((uint32_t)(alpha0.c & 7) << 9) |
                  ((uint32_t)(rgb1.a & 0xF) << 5) | (uint32_t)(rgb1.c & 0x1F);
    uint32_t w1 = ((uint32_t)(rgb0.b & 0xF) << 28) | ((uint32_t)(rgb1.b & 0xF) << 24) |
                  ((uint32_t)(alpha1.a & 7) << 21) | ((uint32_t)(alpha1.c & 7) << 18) |
                  ((uint32_t)(rgb0.d & 7) << 15) | ((uint32_t)(alpha0.b & 7) << 12) |
                  ((uint32_t)(alpha0.d & 7) << 9) | ((uint32_t)(rgb1.d & 7) << 6) | ((uint32_t)(alpha1.b & 7) << 3) |
                  (uint32_t)(alpha1.d & 7);
    rdp_cmd(w0, w1);
}

void rdp_set_fill_color(uint32_t c) { rdp_cmd(0x37000000, c); }
void rdp_set_fog_color(uint32_t rgba) { rdp_cmd(0x38000000, rgba); }
void rdp_set_blend_color(uint32_t rgba) { rdp_cmd(0x39000000, rgba); }
void rdp_set_prim_color(uint32_t rgba) { rdp_cmd(0x3A000000, rgba); }
void rdp_set_env_color(uint32_t rgba) { rdp_cmd(0x3B000000, rgba); }
void rdp_set_prim_depth(uint32_t z, uint32_t dz) { rdp_cmd(0x2E000000, ((z & 0xFFFF) << 16) | (dz & 0xFFFF)); }

/* The lower right corner goes in the first word and the upper left in the second. */
void rdp_fill_rectangle(uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl)
{
    rdp_cmd(0x36000000 | ((xl & 0xFFF) << 12) | (yl & 0xFFF), ((xh & 0xFFF) << 12) | (yh & 0xFFF));
}

void rdp_fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    rdp_fill_rectangle(x0 * 4, y0 * 4, x1 * 4, y1 * 4);
}

/* Takes two 64-bit commands' worth of words, which must stay adjacent. t and dtdy are masked so
   that the sign bits of a negative value do not overwrite s and dsdx in the upper half. */
static void texture_rectangle(uint32_t code, uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl,
                              int32_t s, int32_t t, int32_t dsdx, int32_t dtdy)
{
    rdp_cmd((code << 24) | ((xl & 0xFFF) << 12) | (yl & 0xFFF), ((tile & 7) << 24) | ((xh & 0xFFF) << 12) | (yh & 0xFFF));
    rdp_cmd(((uint32_t)s << 16) | ((uint32_t)t & 0xFFFF), ((uint32_t)dsdx << 16) | ((uint32_t)dtdy & 0xFFFF));
}

void rdp_texture_rectangle(uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl, int32_t s, int32_t t,
                           int32_t dsdx, int32_t dtdy)
{
    texture_rectangle(0x24, tile, xh, yh, xl, yl, s, t, dsdx, dtdy);
}

void rdp_texture_rectangle_flip(uint32_t tile, uint32_t xh, uint32_t yh, uint32_t xl, uint32_t yl, int32_t s,
                                int32_t t, int32_t dsdx, int32_t dtdy)
{
    texture_rectangle(0x25, tile, xh, yh, xl, yl, s, t, dsdx, dtdy);
}

void rdp_set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t addr)
{
    rdp_cmd(0x3D000000 | (format << 21) | (size << 19) | ((width - 1) & 0x3FF), addr & 0xFFFFFF);
}

void rdp_set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem, uint32_t palette,
                  uint32_t s_flags, uint32_t t_flags)
{
    rdp_cmd(0x35000000 | (format << 21) | (size << 19) | ((line & 0x1FF) << 9) | (tmem & 0x1FF),
            ((tile & 7) << 24) | ((palette & 0xF) << 20) | ((t_flags & 0x3FF) << 10) | (s_flags & 0x3FF));
}

/* Tile size and the three kinds of load share this layout; only the code and the meaning of the
   last field differ, which is dxt for Load_Block. */
static void tile_command(uint32_t code, uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    rdp_cmd((code << 24) | ((sl & 0xFFF) << 12) | (tl & 0xFFF), ((tile & 7) << 24) | ((sh & 0xFFF) << 12) | (th & 0xFFF));
}

void rdp_set_tile_size(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    tile_command(0x32, tile, sl, tl, sh, th);
}

void rdp_load_tile(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t th)
{
    tile_command(0x34, tile, sl, tl, sh, th);
}

void rdp_load_block(uint32_t tile, uint32_t sl, uint32_t tl, uint32_t sh, uint32_t dxt)
{
    tile_command(0x33, tile, sl, tl, sh, dxt);
}

void rdp_load_tlut(uint32_t tile, uint32_t first, uint32_t last)
{
    /* Palette indices sit in the integer part of a 10.2 coordinate: last = 255 is sent as 1020. */
    tile_command(0x30, tile, first << 2, 0, last << 2, 0);
}

/* Texture and palette loads both redefine this tile, so a render tile kept here is lost at the
   next load. */
#define LOAD_TILE 7

/* Loads the texture as one run of texels through LOAD_TILE, then describes the same TMEM area with
   its real format. Rows must be a non-zero multiple of 8 bytes, since row_words is rounded down
   and used as a divisor. A 32 x 32 RGBA16 texture has 64-byte rows, 8 words per row and 1024
   texels. */
void rdp_load_texture(uint32_t tile, uint32_t format, uint32_t size, uint32_t width, uint32_t height, uint32_t addr,
                      uint32_t tmem, uint32_t palette, uint32_t s_flags, uint32_t t_flags)
{
    uint32_t row_bytes = size == SIZ_4 ? width / 2 : width << (size - 1);
    uint32_t row_words = row_bytes / 8;
    /* 4- and 8-bit texels are loaded as 16-bit units, which keeps the count small; the last index,
       texels - 1, must fit in 12 bits. */
    uint32_t load_size = size == SIZ_32 ? SIZ_32 : SIZ_16;
    uint32_t texels = size == SIZ_32 ? width * height : (row_bytes * height) / 2;
    /* dxt is the fraction of a row per 64-bit word, with 2048 as one whole row. Rounding up keeps
       the row counter from lagging: 8 words give 256, 3 words give 683. */
    uint32_t dxt = (2048 + row_words - 1) / row_words;
    rdp_set_texture_image(format, load_size, 1, addr);
    /* Sync_Tile comes before a descriptor changes and Sync_Load before the load, so that earlier
       primitives still using them can finish. */
    rdp_sync_tile();
    rdp_set_tile(LOAD_TILE, format, load_size, 0, tmem, 0, 0, 0);
    rdp_sync_load();
    rdp_load_block(LOAD_TILE, 0, 0, texels - 1, dxt);
    rdp_sync_tile();
    /* 32-bit texels are split between the two TMEM halves, so each half holds only half of the
       row's words. */
    rdp_set_tile(tile, format, size, size == SIZ_32 ? row_words / 2 : row_words, tmem, palette, s_flags, t_flags);
    rdp_set_tile_size(tile, 0, 0, (width - 1) << 2, (height - 1) << 2);
}

void rdp_load_palette(uint32_t addr, uint32_t first, uint32_t count)
{
    rdp_set_texture_image(FMT_RGBA, SIZ_16, 1, addr);
    rdp_sync_tile();
    /* Word 256 begins the upper half of TMEM. Each palette entry fills a whole 64-bit word there,
       so entry 16 lies at word 272. */
    rdp_set_tile(LOAD_TILE, 0, 0, 0, 256 + first, 0, 0, 0);
    rdp_sync_load();
    rdp_load_tlut(LOAD_TILE, 0, count - 1);
    rdp_sync_tile();
}

/* Triangle set-up ------------------------------------------------------------------- */

typedef struct {
    /* The attribute at the starting point, then its change per pixel, per line along the major
       edge, and per line straight down. */
    int32_t value, dx, de, dy; /* 16.16 */
} attribute_plane;

/* Fits a plane through the attribute at the three vertices. The coordinates are quarter pixels,
   hence the factor 4, and 65536 gives 16.16. For corners (0,0), (40,0), (0,40) with values 0, 100,
   0: nx = 4000, denom = 1600 and dx is 10.0 per pixel. denom must not be zero. */
static attribute_plane plane(int32_t c1, int32_t c2, int32_t c3, const rdp_vertex* v1, const rdp_vertex* v2,
                             const rdp_vertex* v3, int64_t denom, int32_t dxhdy, int32_t xh, int32_t top_offset)
{
    attribute_plane p;
    int64_t dx2 = v2->x - v1->x, dy2 = v2->y - v1->y, dx3 = v3->x - v1->x, dy3 = v3->y - v1->y;
    int64_t nx = (int64_t)(c2 - c1) * dy3 - (int64_t)(c3 - c1) * dy2;
    int64_t ny = (int64_t)(c3 - c1) * dx2 - (int64_t)(c2 - c1) * dx3;
    int64_t dcdx = (nx * 4 * 65536) / denom;
    int64_t dcdy = (ny * 4 * 65536) / denom;
    p.dx = (int32_t)dcdx;
    p.dy = (int32_t)dcdy;
    /* One line down the major edge also moves dxhdy pixels sideways, so both slopes contribute. */
    p.de = (int32_t)(dcdy + ((dcdx * dxhdy) >> 16));
    int64_t xh_offset = (int64_t)xh - ((int64_t)v1->x << 14); /* 16.16 pixels */
    /* Moves the value from v1 to the point where the major edge meets the top of v1's line, the
       same point xh describes. */
    p.value = (int32_t)(((int64_t)c1 << 16) + ((dcdx * xh_offset) >> 16) + (dcdy * top_offset) / 4);
    return p;
}

/* Integer halves go in one word and fractions four words later: 0x00123456 and 0x00ABCDEF become
   0x001200AB and 0x3456CDEF. */
static void put_pair(uint32_t* block, int index, int32_t high, int32_t low)
{
    block[index] = ((uint32_t)high & 0xFFFF0000u) | ((uint32_t)low >> 16);
    block[index + 4] = ((uint32_t)high << 16) | ((uint32_t)low & 0xFFFFu);
}

/* Sorts the vertices by y, derives the three edges and appends the coefficient blocks chosen by
   kind. H is the long edge from v1 to v3, M runs from v1 to v2 and L from v2 to v3. */
void rdp_triangle(const rdp_vertex* a, const rdp_vertex* b, const rdp_vertex* c, uint32_t kind, uint32_t tile)
{
    const rdp_vertex* v1 = a;
    const rdp_vertex* v2 = b;
    const rdp_vertex* v3 = c;
    const rdp_vertex* t;
    if (v2->y < v1->y) { t = v1; v1 = v2; v2 = t; }
    if (v3->y < v2->y) { t = v2; v2 = v3; v3 = t; }
    if (v2->y < v1->y) { t = v1; v1 = v2; v2 = t; }
    int32_t dyh = v3->y - v1->y, dym = v2->y - v1->y, dyl = v3->y - v2->y;
    /* Twice the signed area; positive when v2 lies to the right of the long edge, which is also
       what flip reports. */
    int64_t denom = (int64_t)(v2->x - v1->x) * dyh - (int64_t)(v3->x - v1->x) * dym;
    /* Flat and collinear triangles cover nothing and would divide by zero below. */
    if (dyh <= 0 || denom == 0)
        return;
    int32_t dxhdy = (int32_t)(((int64_t)(v3->x - v1->x) << 16) / dyh);
    /* A horizontal edge spans no lines, so its slope is left at 0. */
    int32_t dxmdy = dym ? (int32_t)(((int64_t)(v2->x - v1->x) << 16) / dym) : 0;
    int32_t dxldy = dyl ? (int32_t)(((int64_t)(v3->x - v2->x) << 16) / dyl) : 0;
    /* H and M start at the whole line at or above v1. For y = 10 the offset is -2, so with x =
       10.0 and a slope of 0.5 xh becomes 9.75. L starts at v2 itself. */
    int32_t top_offset = (v1->y & ~3) - v1->y; /* quarter lines, -3..0 */
    int32_t xh = (v1->x << 14) + (int32_t)(((int64_t)dxhdy * top_offset) / 4);
    int32_t xm = (v1->x << 14) + (int32_t)(((int64_t)dxmdy * top_offset) / 4);
    int32_t xl = v2->x << 14;
    uint32_t flip = denom > 0 ? 1u : 0u;

    /* Largest case: 8 edge words, 16 shade, 16 texture and 4 depth. */
    uint32_t words[44];
    int n = 0;
    words[n++] = ((0x08u | kind) << 24) | (flip << 23) | ((tile & 7) << 16) | ((uint32_t)v3->y & 0x3FFF);
    words[n++] = (((uint32_t)v2->y & 0x3FFF) << 16) | ((uint32_t)v1->y & 0x3FFF);
    words[n++] = (uint32_t)xl;
    words[n++] = (uint32_t)dxldy;
    words[n++] = (uint32_t)xh;
    words[n++] = (uint32_t)dxhdy;
    words[n++] = (uint32_t)xm;
    words[n++] = (uint32_t)dxmdy;
    if (kind & TRI_SHADE) {
        attribute_plane r = plane(v1->r, v2->r, v3->r, v1, v2, v3, denom, dxhdy, xh, top_offset);
        attribute_plane g = plane(v1->g, v2->g, v3->g, v1, v2, v3, denom, dxhdy, xh, top_offset);
        attribute_plane bl = plane(v1->b, v2->b, v3->b, v1, v2, v3, denom, dxhdy, xh, top_offset);
        attribute_plane al = plane(v1->a, v2->a, v3->a, v1, v2, v3, denom, dxhdy, xh, top_offset);
        /* Indices 0..3 and 8..11 also fill 4..7 and 12..15 through put_pair, so the block is
           complete. */
        uint32_t* s = &words[n];
        put_pair(s, 0, r.value, g.value);
        put_pair(s, 1, bl.value, al.value);
        put_pair(s, 2, r.dx, g.dx);
        put_pair(s, 3, bl.dx, al.dx);
        put_pair(s, 8, r.de, g.de);
        put_pair(s, 9, bl.de, al.de);
        put_pair(s, 10, r.dy, g.dy);
        put_pair(s, 11, bl.dy, al.dy);
        n += 16;
    }
    if (kind & TRI_TEXTURE) {
        attribute_plane ps = plane(v1->s, v2->s, v3->s, v1, v2, v3, denom, dxhdy, xh, top_offset);
        attribute_plane pt = plane(v1->t, v2->t, v3->t, v1, v2, v3, denom, dxhdy, xh, top_offset);
        uint32_t* s = &words[n];
        put_pair(s, 0, ps.value, pt.value);
        /* The vertices carry no W, but its slots must still be written because words starts
           uninitialised. */
        put_pair(s, 1, 0, 0);
        put_pair(s, 2, ps.dx, pt.dx);
        put_pair(s, 3, 0, 0);
        put_pair(s, 8, ps.de, pt.de);
        put_pair(s, 9, 0, 0);
        put_pair(s, 10, ps.dy, pt.dy);
        put_pair(s, 11, 0, 0);
        n += 16;
    }
    /* Depth values are stored as whole 16.16 words, not split into halves. */
    if (kind & TRI_Z) {
        attribute_plane z = plane(v1->z, v2->z, v3->z, v1, v2, v3, denom, dxhdy, xh, top_offset);
        words[n++] = (uint32_t)z.value;
        words[n++] = (uint32_t)z.dx;
        words[n++] = (uint32_t)z.de;
        words[n++] = (uint32_t)z.dy;
    }
    for (int i = 0; i < n; i += 2)
        rdp_cmd(words[i], words[i + 1]);
}

/* Leaves the colour image, scissor, fill mode and fill colour changed, so the caller must set its
   own again before drawing. The scissor excludes its right and bottom edges while the fill
   includes them, hence the - 1. */
void rdp_clear(uint32_t fb, uint32_t size, uint32_t width, uint32_t height, uint32_t fill_color)
{
    rdp_sync_pipe();
    rdp_set_color_image(FMT_RGBA, size, width, fb);
    rdp_set_scissor(0, 0, width, height);
    rdp_set_other_modes(OM_CYCLE_FILL, 0);
    rdp_set_fill_color(fill_color);
    rdp_fill(0, 0, width - 1, height - 1);
}

/* Treats the depth buffer as a 16-bit colour image, which then remains the drawing target until
   another is set. */
void rdp_clear_depth(uint32_t zbuf, uint32_t width, uint32_t height)
{
    rdp_clear(zbuf, SIZ_16, width, height, 0xFFFCFFFC); /* farthest depth, largest slope code */
}
