// The VI's filtered path (the emulation of the console's video hardware that
// places the framebuffer into the television raster, filters and scales it),
// and the start-up and hand-over shared with the unfiltered path.
#include "vi/vi.h"

#include "core/core_config.h"
#include "core/line_shares.h"
#include "core/parallel.h"
#include "plugin/messages.h"
#include "rdp/rdp_state.h"
#include "screen/screen_interface.h"
#include "vi/screenshot.h"
#include "vi/vi_context.h"
#include "vi/vi_fetch.h"
#include "vi/vi_filter.h"
#include "vi/vi_gamma.h"
#include "vi/vi_unfiltered.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint32_t vi_picture[vi_picture_words];
vi_context g_vi;
int32_t vi_last_mode = 0;

namespace {

// VI state kept from frame to frame (reset by vi_init).
struct vi_frame_history {
    int32_t last_frame_blank = 0;
    int32_t v_current_tracks_field = -1; // -1 undecided, 1 the field bit alternates, 0 it does not
    int32_t last_frame_interlaced = 0;
    int32_t last_v_video_start = 1337;   // outside the 10-bit field range
    int32_t last_field_bit = 0;
    int32_t lower_field = 0;
    uint8_t line_fade[625] = {};          // updates a row survives once it is no longer drawn
};
vi_frame_history g_vi_history;

// Given at most once per process.
bool vbus_warning_given = false;
bool interpolation_warning_given = false;

// Stands in for a register the host left without storage.
uint32_t absent_register = 0;

// The source columns one output line can touch: x_offset grows by at most
// 4095 * 128 through the left clip, hres is at most 640 after the right clip,
// so the last column is below (4095 + 4095 * 128 + 639 * 4095) >> 10 = 3071,
// and the fetch reaches two columns past it and one before the first.
constexpr uint32_t line_cache_columns = 4096;

// Per-worker caches of one output line, indexed by source column + 1: the
// fetched pixels of the line's source row and of the row below it, and their
// divot results. An entry is valid when its stamp equals the line's generation.
struct line_cache {
    uint32_t generation = 0;
    uint32_t fetched_stamp[2][line_cache_columns] = {};
    uint32_t divot_stamp[2][line_cache_columns] = {};
    vi_pixel fetched[2][line_cache_columns];
    vi_pixel divoted[2][line_cache_columns];
    uint64_t packed[2][line_cache_columns]; // the filtered rows as packed_pixel values
    uint32_t words[line_cache_columns];      // or the filtered row as r, g, b bytes of a word
    uint32_t pairs[line_cache_columns];      // and at twice the size its pixels each with its average with the next
    uint8_t restore[2][line_cache_columns];  // which fetched pixels the restore filter still has to do
    vi_restore_rows restore_rows;            // forgotten at the start of every frame's lines

    void next_line()
    {
        if (++generation == 0) {
            std::memset(fetched_stamp, 0, sizeof fetched_stamp);
            std::memset(divot_stamp, 0, sizeof divot_stamp);
            generation = 1;
        }
    }
};

line_cache& thread_line_cache()
{
    thread_local std::unique_ptr<line_cache> cache;
    if (!cache)
        cache = std::make_unique<line_cache>();
    return *cache;
}

// A pixel's r, g and b in the low bytes of three 16-bit lanes, so that one
// multiply-add steps all three.
inline uint64_t packed_pixel(const vi_pixel& p)
{
    return uint64_t(p.r) | (uint64_t(p.g) << 16) | (uint64_t(p.b) << 32);
}

// vi_lerp on all three lanes at once: a + ((b - a) * f + 16) >> 5 is
// (a * (32 - f) + b * f + 16) >> 5, whose sums stay below 2^13 in every lane.
inline uint64_t packed_lerp(uint64_t a, uint64_t b, uint32_t f)
{
    return ((a * (32 - f) + b * f + 0x0000001000100010ull) >> 5) & 0x000000ff00ff00ffull;
}

#if defined(__SSE2__)
// vi_divot_filter of the four pixels from at on, as words (r in the low byte):
// the median of three per byte is max(min(l, c), min(max(l, c), r)); a pixel
// whose three are all fully covered keeps its own, and every pixel its coverage.
[[gnu::always_inline]] inline __m128i divot4(const vi_pixel* at)
{
    const __m128i seven = _mm_set1_epi32(7), colour_bytes = _mm_set1_epi32(0x00ffffff);
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i median = _mm_max_epu8(_mm_min_epu8(l, c), _mm_min_epu8(_mm_max_epu8(l, c), r));
    const __m128i covered =
        _mm_cmpeq_epi32(_mm_and_si128(_mm_srli_epi32(_mm_and_si128(_mm_and_si128(l, c), r), 24), seven), seven);
    const __m128i chosen = _mm_or_si128(_mm_and_si128(covered, c), _mm_andnot_si128(covered, median));
    return _mm_or_si128(_mm_and_si128(chosen, colour_bytes), _mm_andnot_si128(colour_bytes, c));
}
#endif

// vi_gamma through vi_gamma_placed on count pixels (r, g, b in the low bytes of
// each word) into output words, two pixels to a 64-bit load (the compiler's own
// vector form of the one-pixel loop, emulating the lookups, was slower).
void gamma_row(const uint32_t* from, uint32_t* out, int32_t count)
{
    auto shown = [](uint32_t p) {
        return vi_gamma_placed[0][p & 0xff] | vi_gamma_placed[1][(p >> 8) & 0xff] |
               vi_gamma_placed[2][(p >> 16) & 0xff];
    };
    int32_t x = 0;
    for (; x + 2 <= count; x += 2) {
        uint64_t two;
        std::memcpy(&two, from + x, 8);
        out[x] = shown(static_cast<uint32_t>(two));
        out[x + 1] = shown(static_cast<uint32_t>(two >> 32));
    }
    if (x < count)
        out[x] = shown(from[x]);
}

struct filtered_frame;
using filtered_line_fn = void (*)(const filtered_frame& f, uint32_t y, uint32_t row_repeat_state, line_cache& cache,
                                  uint32_t& seed);

// Frame parameters: written by the prepare step, read by the lines step.
struct filtered_frame {
    int32_t hres = 0, vres = 0;
    bool pal = false;
    bool serrate = false;
    int32_t h_offset = 0, v_start = 0;
    int32_t x_offset = 0, y_offset = 0;
    uint32_t x_scale = 0, y_scale = 0;
    bool coverage_aa = false, dither_filter = false;
    int32_t row_pitch = 640;
    int32_t picture_base = 0;
    int32_t h_pass_min = 0, h_pass_max = 0;
    uint32_t origin = 0, width = 0;
    bool draws = false;          // type is 16- or 32-bit and origin is not 0
    int32_t lines_in_picture = 0; // lines below vres whose row lies inside vi_picture
    bool gamma_dither = false;    // the lines draw on the workers' random generators
    filtered_line_fn line = nullptr;
};
filtered_frame frame;

// One output line of the filtered path. Each source pixel is fetched, and each
// divot result computed, at most once per line.
template <bool is32, bool divot, bool interpolate, uint32_t gamma_mode>
void filtered_line(const filtered_frame& f, uint32_t y, uint32_t row_repeat_state, line_cache& cache, uint32_t& seed)
{
    uint32_t cur = static_cast<uint32_t>(f.y_offset) + y * f.y_scale;
    uint32_t sy = cur >> 10;
    uint32_t yfrac = (cur >> 5) & 31;
    uint32_t row_index[2] = {f.width * sy, f.width * sy + f.width};
    uint32_t row_state[2] = {0, row_repeat_state};
    uint32_t* out = &vi_picture[f.picture_base + static_cast<int32_t>(y) * f.row_pitch];
    cache.next_line();
    const uint32_t gen = cache.generation;

    auto fetched = [&](uint32_t k, uint32_t i) -> const vi_pixel& {
        uint32_t slot = i + 1; // column -1 goes to slot 0
        vi_pixel& px = cache.fetched[k][slot];
        if (cache.fetched_stamp[k][slot] != gen) {
            vi_fetch<is32>(px, f.origin, row_index[k] + i, f.width, f.coverage_aa, f.dither_filter, row_state[k]);
            cache.fetched_stamp[k][slot] = gen;
        }
        return px;
    };
    auto filtered = [&](uint32_t k, uint32_t i) -> const vi_pixel& {
        if constexpr (divot) {
            uint32_t slot = i + 1;
            vi_pixel& px = cache.divoted[k][slot];
            if (cache.divot_stamp[k][slot] != gen) {
                px = vi_divot_filter(fetched(k, i), fetched(k, i - 1), fetched(k, i + 1));
                cache.divot_stamp[k][slot] = gen;
            }
            return px;
        } else {
            return fetched(k, i);
        }
    };

    // The usual case, a picture scaled up or shown 1:1: every source pixel of the
    // line's span is needed, so the rows are fetched and filtered in one pass each
    // and the output loop reads them directly.
    const uint32_t first_column = static_cast<uint32_t>(f.x_offset) >> 10;
    const uint32_t last_column =
        (static_cast<uint32_t>(f.x_offset) + static_cast<uint32_t>(f.hres - 1) * f.x_scale) >> 10;
    if (f.x_scale <= 1024 && last_column >= first_column && last_column + 3 < line_cache_columns) {
        const uint32_t lo = first_column, hi = last_column + (interpolate ? 1u : 0u);
        const uint32_t rows = (interpolate && yfrac != 0) ? 2 : 1;
        // Shown 1:1 from the start of a column on one row, without the gamma
        // dither (which would advance the seed on every pixel): the line is its
        // row's pixels through the gamma table, and black outside the passed range.
        // Shown at twice the size the same way, its odd pixels are the rounded
        // averages of their two source pixels (the lerp at fraction 16).
        const bool column_start = ((static_cast<uint32_t>(f.x_offset) >> 5) & 31) == 0;
        const bool whole = (gamma_mode == 0 || gamma_mode == 2) && (f.x_scale == 1024 || f.x_scale == 512) &&
                           column_start && rows == 1;
        for (uint32_t k = 0; k < rows; k++) {
            vi_pixel* fetched_row = cache.fetched[k];
            // Columns lo - 1 .. hi + 1 for the divot filter (column -1 is slot 0).
            const uint32_t from = divot ? lo - 1 : lo, to = divot ? hi + 1 : hi;
            // The restore filter of the fully covered pixels runs over the whole row afterwards.
            uint8_t* need = cache.restore[k];
            const uint32_t n = to - from;
            if constexpr (is32) {
                vi_fetch_run32(&fetched_row[from + 1], need, f.origin, row_index[k] + from, n + 1, f.width,
                               f.coverage_aa, f.dither_filter, row_state[k]);
                if (f.dither_filter)
                    vi_restore_run32(&fetched_row[from + 1], need, f.origin, row_index[k] + from, n + 1, f.width,
                                     row_state[k], &cache.restore_rows);
            } else {
                vi_fetch_run16(&fetched_row[from + 1], need, f.origin, row_index[k] + from, n + 1, f.width,
                               f.coverage_aa, f.dither_filter, row_state[k]);
                if (f.dither_filter)
                    vi_restore_run16(&fetched_row[from + 1], need, f.origin, row_index[k] + from, n + 1, f.width,
                                     row_state[k], &cache.restore_rows);
            }
            if (whole) {
                // r, g, b as the low bytes of a word, as vi_pixel lies in memory.
                uint32_t* word_row = cache.words;
                uint32_t i = lo;
#if defined(__SSE2__)
                if constexpr (!divot)
                    for (; i + 3 <= hi; i += 4)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(&word_row[i + 1]),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(&fetched_row[i + 1])));
                if constexpr (divot)
                    for (; i + 3 <= hi; i += 4)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(&word_row[i + 1]), divot4(&fetched_row[i + 1]));
#endif
                for (; i <= hi; i++) {
                    vi_pixel d = fetched_row[i + 1];
                    if constexpr (divot)
                        d = vi_divot_filter(fetched_row[i + 1], fetched_row[i], fetched_row[i + 2]);
                    std::memcpy(&word_row[i + 1], &d, 4);
                }
                continue;
            }
            uint64_t* packed_row = cache.packed[k];
            uint32_t i = lo;
#if defined(__SSE2__)
            // Four at a time, the words' bytes widened to the packed lanes (the coverage's cleared).
            for (; i + 3 <= hi; i += 4) {
                __m128i d;
                if constexpr (divot)
                    d = divot4(&fetched_row[i + 1]);
                else
                    d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&fetched_row[i + 1]));
                d = _mm_and_si128(d, _mm_set1_epi32(0x00ffffff));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&packed_row[i + 1]), _mm_unpacklo_epi8(d, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&packed_row[i + 3]), _mm_unpackhi_epi8(d, _mm_setzero_si128()));
            }
#endif
            for (; i <= hi; i++) {
                if constexpr (divot)
                    packed_row[i + 1] =
                        packed_pixel(vi_divot_filter(fetched_row[i + 1], fetched_row[i], fetched_row[i + 2]));
                else
                    packed_row[i + 1] = packed_pixel(fetched_row[i + 1]);
            }
        }
        // A line between two rows: the upper row takes the vertical step, once
        // per pixel (packed_lerp), and the line samples it alone.
        if (rows == 2) {
            uint64_t* const upper = cache.packed[0];
            const uint64_t* const lower = cache.packed[1];
            uint32_t i = lo + 1;
#if defined(__SSE2__)
            // Two pixels at a time: each lane's sum stays below 2^13.
            const __m128i above = _mm_set1_epi16(static_cast<short>(32 - yfrac)),
                          below = _mm_set1_epi16(static_cast<short>(yfrac)), half = _mm_set1_epi16(16);
            for (; i + 1 <= hi + 1; i += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&upper[i]));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&lower[i]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(&upper[i]),
                                 _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, above),
                                                                            _mm_mullo_epi16(b, below)), half), 5));
            }
#endif
            for (; i <= hi + 1; i++)
                upper[i] = packed_lerp(upper[i], lower[i], yfrac);
        }
        if (whole) {
            static_assert(std::endian::native == std::endian::little);
            const uint32_t* const from = cache.words + first_column + 1;
            const int32_t hres = f.hres;
            const int32_t lo_x = std::clamp(f.h_pass_min, 0, hres), hi_x = std::clamp(f.h_pass_max, lo_x, hres);
            std::fill(out, out + lo_x, 0u);
            auto shown = [](uint32_t p) {
                if constexpr (gamma_mode == 2)
                    return vi_gamma_placed[0][p & 0xff] | vi_gamma_placed[1][(p >> 8) & 0xff] |
                           vi_gamma_placed[2][(p >> 16) & 0xff];
                else
                    return ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
            };
            // An odd pixel at 2:1 lies halfway between two source pixels.
            auto between = [&](int32_t x) {
                const uint32_t p = from[x >> 1];
                if constexpr (!interpolate)
                    return p;
                const uint32_t q = from[(x >> 1) + 1];
                return (p | q) - (((p ^ q) >> 1) & 0x7f7f7f7fu); // (p + q + 1) >> 1 per byte
            };
#if defined(__SSE2__)
            // Without gamma a pixel only changes the places of r and b: four at once.
            // (The gamma stays a table: without byte shuffles no vector form is faster.)
            // Each word turned by 16 bits holds b and r where they go.
            auto shown4 = [](__m128i p) {
                const __m128i turned = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xb1), 0xb1);
                return _mm_or_si128(_mm_and_si128(turned, _mm_set1_epi32(0x00ff00ff)),
                                    _mm_and_si128(p, _mm_set1_epi32(0xff00)));
            };
#endif
            if (f.x_scale != 512) {
                int32_t x = lo_x;
#if defined(__SSE2__)
                if constexpr (gamma_mode != 2)
                    for (; x + 4 <= hi_x; x += 4)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                                         shown4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x))));
#endif
                if constexpr (gamma_mode == 2) {
                    gamma_row(from + x, out + x, hi_x - x);
                    x = hi_x;
                }
                for (; x < hi_x; x++)
                    out[x] = shown(from[x]);
            } else {
                // Two pixels for each source pixel.
                int32_t x = lo_x;
                if (x < hi_x && (x & 1)) {
                    out[x] = shown(between(x));
                    x++;
                }
#if defined(__SSE2__)
                if constexpr (gamma_mode == 2 && interpolate) {
                    // The pairs in a row, the odd pixels as between four at a
                    // time, then the table.
                    const uint32_t j0 = static_cast<uint32_t>(x) >> 1;
                    const uint32_t pairs = x < hi_x ? static_cast<uint32_t>(hi_x - x) / 2 : 0;
                    uint32_t* const row = cache.pairs;
                    uint32_t j = 0;
                    for (; j + 4 <= pairs; j += 4) {
                        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j0 + j));
                        const __m128i half =
                            _mm_avg_epu8(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j0 + j + 1)));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * j), _mm_unpacklo_epi32(p, half));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 2 * j + 4), _mm_unpackhi_epi32(p, half));
                    }
                    for (; j < pairs; j++) {
                        row[2 * j] = from[j0 + j];
                        row[2 * j + 1] = between(static_cast<int32_t>(2 * (j0 + j) + 1));
                    }
                    gamma_row(row, out + x, static_cast<int32_t>(2 * pairs));
                    x += static_cast<int32_t>(2 * pairs);
                }
                // Without gamma, eight at once: four source pixels and, between
                // them, their rounded byte averages with the next (as between).
                if constexpr (gamma_mode != 2) {
                    for (; x + 8 <= hi_x; x += 8) {
                        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + (x >> 1)));
                        __m128i odd = p;
                        if constexpr (interpolate)
                            odd = _mm_avg_epu8(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + (x >> 1) + 1)));
                        const __m128i even_shown = shown4(p), odd_shown = shown4(odd);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi32(even_shown, odd_shown));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4),
                                         _mm_unpackhi_epi32(even_shown, odd_shown));
                    }
                }
#endif
                for (; x + 1 < hi_x; x += 2) {
                    out[x] = shown(from[x >> 1]);
                    out[x + 1] = interpolate ? shown(between(x + 1)) : out[x];
                }
                if (x < hi_x)
                    out[x] = shown(from[x >> 1]);
            }
            std::fill(out + hi_x, out + hres, 0u);
            return;
        }
        const uint64_t* row0 = cache.packed[0];
        // Locals: the picture's stores could otherwise alias the frame's fields and the seed.
        const uint32_t x_offset = static_cast<uint32_t>(f.x_offset), x_scale = f.x_scale;
        const int32_t hres = f.hres, pass_min = f.h_pass_min, pass_max = f.h_pass_max;
        uint32_t line_seed = seed;
        auto output = [&](auto sample) {
            for (int32_t x = 0; x < hres; x++) {
                const uint64_t p = sample(x);
                uint32_t r = uint32_t(p) & 0xff, g = uint32_t(p >> 16) & 0xff, b = uint32_t(p >> 32) & 0xff;
                vi_apply_gamma<gamma_mode>(r, g, b, line_seed);
                out[x] = (x >= pass_min && x < pass_max) ? (r << 16) | (g << 8) | b : 0;
            }
        };
        // Shown 1:1 from the start of a column, the line samples whole pixels.
        if (x_scale == 1024 && ((x_offset >> 5) & 31) == 0) {
            const uint64_t* const from0 = row0 + (x_offset >> 10) + 1;
            output([&](int32_t x) { return from0[x]; });
        } else {
            output([&](int32_t x) {
                uint32_t pos = x_offset + static_cast<uint32_t>(x) * x_scale;
                uint32_t sx = pos >> 10;
                uint32_t xfrac = (pos >> 5) & 31;
                uint64_t p = row0[sx + 1];
                if (interpolate && xfrac != 0)
                    p = packed_lerp(p, row0[sx + 2], xfrac);
                return p;
            });
        }
        seed = line_seed;
        return;
    }

    for (int32_t x = 0; x < f.hres; x++) {
        uint32_t pos = static_cast<uint32_t>(f.x_offset) + static_cast<uint32_t>(x) * f.x_scale;
        uint32_t sx = pos >> 10;
        uint32_t xfrac = (pos >> 5) & 31;
        uint32_t r, g, b;
        if (interpolate && (xfrac | yfrac) != 0) {
            vi_interpolate(filtered(0, sx), filtered(0, sx + 1), filtered(1, sx), filtered(1, sx + 1), xfrac, yfrac,
                           r, g, b);
        } else {
            const vi_pixel& p = filtered(0, sx);
            r = p.r;
            g = p.g;
            b = p.b;
        }
        vi_apply_gamma<gamma_mode>(r, g, b, seed);
        out[x] = (x >= f.h_pass_min && x < f.h_pass_max) ? (r << 16) | (g << 8) | b : 0;
    }
}

template <bool is32, bool divot, bool interpolate>
filtered_line_fn pick_line_by_gamma(uint32_t gamma_mode)
{
    switch (gamma_mode) {
    case 0: return filtered_line<is32, divot, interpolate, 0>;
    case 1: return filtered_line<is32, divot, interpolate, 1>;
    case 2: return filtered_line<is32, divot, interpolate, 2>;
    default: return filtered_line<is32, divot, interpolate, 3>;
    }
}

template <bool is32>
filtered_line_fn pick_line(bool divot, bool interpolate, uint32_t gamma_mode)
{
    if (divot)
        return interpolate ? pick_line_by_gamma<is32, true, true>(gamma_mode)
                           : pick_line_by_gamma<is32, true, false>(gamma_mode);
    return interpolate ? pick_line_by_gamma<is32, false, true>(gamma_mode)
                       : pick_line_by_gamma<is32, false, false>(gamma_mode);
}

// Decides which field of an interlaced picture this frame is.
void detect_field(bool interlaced, int32_t v_video_start, int32_t field_bit)
{
    vi_frame_history& h = g_vi_history;
    if (interlaced && h.last_frame_interlaced && h.v_current_tracks_field == -1)
        h.v_current_tracks_field = field_bit != h.last_field_bit ? 1 : 0;
    int32_t previous = h.lower_field;
    h.lower_field = 0;
    if (interlaced) {
        if (h.v_current_tracks_field == 1)
            h.lower_field = 1 - field_bit;
        else if (h.v_current_tracks_field == 0) {
            if (v_video_start == h.last_v_video_start)
                h.lower_field = 1 - previous;
            else
                h.lower_field = v_video_start < h.last_v_video_start ? 1 : 0;
        }
        h.last_frame_interlaced = 1;
        h.last_v_video_start = v_video_start;
        h.last_field_bit = field_bit;
    } else {
        h.last_frame_interlaced = 0;
    }
}

// Line fading: a row the game stops drawing keeps its contents for one more
// update and is cleared at the second update without drawing.
void fade_lines(const filtered_frame& f, int32_t active_lines)
{
    uint8_t* fade = g_vi_history.line_fade;
    const bool valid = f.hres > 0 && f.h_offset < 640;
    auto clear_row = [&](int32_t r) {
        uint32_t* row = &vi_picture[r * vi_picture_width];
        if (valid)
            std::memset(row + f.h_offset, 0, static_cast<size_t>(f.hres) * 4);
        else
            std::memset(row, 0, vi_picture_width * 4);
    };
    // Counts a non-drawn row down; true when it reaches 0 now.
    auto expires = [&](int32_t r) { return fade[r] != 0 && --fade[r] == 0; };

    if (f.h_offset >= 1 && f.h_offset <= 639)
        for (int32_t r = 0; r < active_lines; r++)
            std::memset(&vi_picture[r * vi_picture_width], 0, static_cast<size_t>(f.h_offset) * 4);
    int32_t right = f.h_offset + f.hres;
    if (right >= 0 && right <= 639)
        for (int32_t r = 0; r < active_lines; r++)
            std::memset(&vi_picture[r * vi_picture_width + right], 0, static_cast<size_t>(640 - right) * 4);

    const int32_t step = f.serrate ? 2 : 1;
    const int32_t first = f.v_start * step + g_vi_history.lower_field;
    for (int32_t r = 0; r < first && r < vi_picture_rows; r++)
        if (expires(r))
            clear_row(r);

    int32_t r = first;
    for (int32_t line = 0; line < f.vres; line++, r += step) {
        if (r < vi_picture_rows) {
            if (valid)
                fade[r] = 2;
            else if (expires(r))
                std::memset(&vi_picture[r * vi_picture_width], 0, vi_picture_width * 4);
        }
        if (f.serrate && r + 1 < vi_picture_rows && expires(r + 1))
            clear_row(r + 1);
    }

    for (; r < active_lines; r++)
        if (fade[r] == 0 || --fade[r] == 0)
            clear_row(r);
}

} // namespace

namespace {
// Words of vi_picture that may hold something other than zero.
int64_t written_begin = 0, written_end = vi_picture_words;
} // namespace

void vi_picture_written(int64_t begin, int64_t end)
{
    begin = begin < 0 ? 0 : begin;
    end = end > vi_picture_words ? vi_picture_words : end;
    if (begin >= end)
        return;
    written_begin = begin < written_begin ? begin : written_begin;
    written_end = end > written_end ? end : written_end;
}

void vi_clear_picture()
{
    if (written_begin < written_end)
        std::memset(&vi_picture[written_begin], 0, static_cast<size_t>(written_end - written_begin) * 4);
    written_begin = vi_picture_words;
    written_end = 0;
}

void vi_init(const core_config* config, const host_services* host, const screen_interface* screen)
{
    g_vi.config = config;
    g_vi.host = host;
    g_vi.screen = screen;
    uint32_t* const* view = host && host->vi_register_view ? host->vi_register_view() : nullptr;
    for (int i = 0; i < VI_REGISTER_COUNT; i++)
        g_vi.regs[i] = view && view[i] ? view[i] : &absent_register;
    // The tables never change: built by the first start of the process.
    static bool tables_built = false;
    if (!tables_built) {
        vi_gamma_build_tables();
        vi_filter_build_tables();
        tables_built = true;
    }
    vi_gamma_reset_seed();
    vi_clear_picture();
    g_vi_history = vi_frame_history{};
    frame = filtered_frame{};
    vi_unfiltered_reset();
    vi_last_mode = 0;
}

void vi_hand_over(int32_t width, int32_t height, int32_t output_width, int32_t output_height)
{
    if (g_vi.screen && g_vi.screen->screen_upload)
        g_vi.screen->screen_upload(vi_picture, width, height, output_width, output_height);
    if (screenshot_name[0] != 0) {
        write_screenshot(width, height, output_width, output_height);
        screenshot_name[0] = 0;
    }
}

bool rdp_update()
{
    const uint32_t h_start_reg = vi_reg(VI_H_START), v_start_reg = vi_reg(VI_V_START);
    const int32_t h_start = static_cast<int32_t>((h_start_reg >> 16) & 0x3ff);
    const int32_t h_end = static_cast<int32_t>(h_start_reg & 0x3ff);
    const int32_t v_video_start = static_cast<int32_t>((v_start_reg >> 16) & 0x3ff);
    const int32_t v_video_end = static_cast<int32_t>(v_start_reg & 0x3ff);
    const uint32_t x_scale_reg = vi_reg(VI_X_SCALE), y_scale_reg = vi_reg(VI_Y_SCALE);
    const int32_t v_sync = static_cast<int32_t>(vi_reg(VI_V_SYNC) & 0x3ff);
    const int32_t field_bit = static_cast<int32_t>(vi_reg(VI_V_CURRENT_LINE) & 1);

    filtered_frame f;
    f.hres = h_end - h_start;
    f.vres = (v_video_end - v_video_start) >> 1;

    vi_control ctl = vi_decode_control(vi_reg(VI_CONTROL));
    // A filter the player switched off does nothing, whatever the registers ask for.
    const core_config* config = g_vi.config;
    const bool anti_alias_allowed = !config || config->vi_anti_alias;
    if (config && !config->vi_divot)
        ctl.divot_enable = 0;
    if (config && !config->vi_gamma_dither)
        ctl.gamma_dither_enable = 0;
    const bool interpolate = ctl.aa_mode != 3;
    f.coverage_aa = (ctl.aa_mode & 2) == 0 && anti_alias_allowed;
    f.dither_filter = ctl.dither_filter_enable != 0;
    f.serrate = ctl.serrate != 0;
    const uint32_t gamma_mode = vi_gamma_mode(ctl);

    if (ctl.vbus_clock_enable && !vbus_warning_given) {
        msg_warning("rdp_update: vbus_clock_enable bit set in VI_CONTROL_REG register. Never run this code on your "
                    "N64! It's rumored that turning this bit on                    will result in permanent damage to "
                    "the hardware! Emulation will now continue.\n");
        vbus_warning_given = true;
    }

    const bool is32 = (ctl.type & 1) != 0;
    f.pal = v_sync > 550;
    f.x_scale = x_scale_reg & 0xfff;
    f.y_scale = y_scale_reg & 0xfff;
    f.x_offset = static_cast<int32_t>((x_scale_reg >> 16) & 0xfff);
    f.y_offset = static_cast<int32_t>((y_scale_reg >> 16) & 0xfff);

    if (!interpolate && ctl.type == 2 && !interpolation_warning_given && h_start < 128 && f.x_scale <= 0x200) {
        msg_warning("Disabling VI interpolation in 16-bit color modes causes glitches on hardware if h_start is less "
                    "than 128 pixels and x_scale is less or equal to 0x200.");
        interpolation_warning_given = true;
    }

    bool left_clipped = false, right_clipped = false;
    f.h_offset = h_start - (f.pal ? 128 : 108);
    if (f.h_offset < 0) {
        // Start the scan as far into the framebuffer as the cut-off pixels reached.
        f.x_offset -= static_cast<int32_t>(f.x_scale) * f.h_offset;
        f.hres += f.h_offset;
        f.h_offset = 0;
        left_clipped = true;
    }

    const bool picture_type = (ctl.type & 2) != 0;
    detect_field(f.serrate && picture_type, v_video_start, field_bit);
    const int32_t lower_field = g_vi_history.lower_field;

    f.v_start = (v_video_start - (f.pal ? 44 : 34)) / 2;
    if (f.v_start < 0) {
        f.y_offset -= static_cast<int32_t>(f.y_scale) * f.v_start;
        f.v_start = 0;
    }

    if (f.h_offset + f.hres > 640) {
        f.hres = 640 - f.h_offset;
        right_clipped = true;
    }
    if (f.v_start + f.vres > 625) {
        f.vres = 625 - f.v_start;
        msg_warning("vres = %d v_start = %d v_video_start = %d", f.vres, f.v_start, v_video_start);
    }

    int32_t active_lines = v_sync - (f.pal ? 44 : 34);
    if (active_lines > 625)
        msg_error("VI_V_SYNC_REG too big");
    if (active_lines < 0)
        return false;
    if (!f.serrate)
        active_lines >>= 1;

    f.h_pass_min = left_clipped ? 0 : 8;
    f.h_pass_max = right_clipped ? f.hres : f.hres - 7;

    if (!picture_type && g_vi_history.last_frame_blank)
        return false;

    f.row_pitch = f.serrate ? 1280 : 640;
    f.picture_base = f.v_start * f.row_pitch + f.h_offset + (lower_field ? 640 : 0);

    // Rows of the picture: v_start + y, or 2 * (v_start + y) + lower_field when
    // interlaced. An interlaced picture can reach past the buffer's last row;
    // such lines are left out.
    const int32_t row_step = f.serrate ? 2 : 1;
    const int32_t first_row = f.v_start * row_step + lower_field;
    int32_t fit = first_row < vi_picture_rows ? (vi_picture_rows - 1 - first_row) / row_step + 1 : 0;
    f.lines_in_picture = f.vres < fit ? f.vres : fit;
    if (f.lines_in_picture < 0) // v_video_end before v_video_start
        f.lines_in_picture = 0;

    f.origin = vi_reg(VI_ORIGIN) & 0xffffff;
    f.width = vi_reg(VI_WIDTH) & 0xfff;
    f.draws = picture_type && f.origin != 0;
    f.gamma_dither = ctl.gamma_dither_enable != 0;
    f.line = is32 ? pick_line<true>(ctl.divot_enable != 0, interpolate, gamma_mode)
                  : pick_line<false>(ctl.divot_enable != 0, interpolate, gamma_mode);
    frame = f;
    // Line y writes hres words from picture_base + y * row_pitch on.
    if (f.draws && f.hres > 0 && f.lines_in_picture > 0)
        vi_picture_written(f.picture_base,
                           f.picture_base + int64_t(f.lines_in_picture - 1) * f.row_pitch + f.hres);

    const bool fading = g_vi.config && g_vi.config->tv_fading;
    if (!picture_type) {
        if (fading)
            std::memset(g_vi_history.line_fade, 0, sizeof g_vi_history.line_fade);
        vi_clear_picture();
        g_vi_history.last_frame_blank = 1;
        return true;
    }
    g_vi_history.last_frame_blank = 0;
    if (fading)
        fade_lines(frame, active_lines);
    return true;
}

bool vi_lines_draw_random() { return frame.gamma_dither; }

uint32_t vi_filtered_rows()
{
    const filtered_frame& f = frame;
    if (!f.draws || f.hres <= 0 || f.lines_in_picture <= 0)
        return 0;
    // (The rows grow with the line; a row beyond 1023 wraps, as line_owner takes it.)
    const uint32_t last = static_cast<uint32_t>(f.y_offset) + static_cast<uint32_t>(f.lines_in_picture - 1) * f.y_scale;
    return ((last >> 10) & 1023) + 1;
}

void vi_lines_filtered()
{
    const filtered_frame& f = frame;
    if (!f.draws || f.hres <= 0)
        return;
    // Each worker puts out the lines whose source row is its own in the
    // picture's line shares: bands over the rows like the drawing's, so that
    // most of the rows it reads are ones it drew, in its processor's caches,
    // but sized by how fast each worker puts lines out.
    const uint32_t workers = worker_count.load(std::memory_order_relaxed);
    const uint32_t id = rdp_current().worker_id;
    line_cache& cache = thread_line_cache();
    cache.restore_rows.forget(); // RDRAM has changed since the last frame
    uint32_t seed = vi_gamma_seed();
    // 2 when line y samples the same source row as the line after it, 1 on the
    // line after such a line, else 0.
    const auto same_row_as_next = [](const filtered_frame& fr, uint32_t y) {
        const uint32_t cur = static_cast<uint32_t>(fr.y_offset) + y * fr.y_scale;
        return (cur >> 10) == ((cur + fr.y_scale) >> 10);
    };
    for (uint32_t y = 0; y < static_cast<uint32_t>(f.lines_in_picture); y++) {
        const uint32_t row = (static_cast<uint32_t>(f.y_offset) + y * f.y_scale) >> 10;
        if (workers > 1 && line_owner(static_cast<int32_t>(row), workers) != id)
            continue;
        const uint32_t row_repeat_state = same_row_as_next(f, y) ? 2 : y > 0 && same_row_as_next(f, y - 1) ? 1 : 0;
        f.line(f, y, row_repeat_state, cache, seed);
    }
    vi_gamma_seed() = seed;
}

void vi_end_filtered()
{
    const filtered_frame& f = frame;
    int32_t height = f.pal ? 576 : 480;
    if (!f.serrate)
        height >>= 1;
    vi_hand_over(640, height, f.pal ? 768 : 640, f.pal ? 576 : 480);
}
