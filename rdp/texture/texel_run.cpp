// The texel runs the specialised renderers call: the SSE2 forms, or where the
// CPU has AVX2 the eight-pixel forms of the direct 16-bit texels, picked once
// when the library loads.
#include "rdp/texture/texel_run.h"

#include <cstdlib>
#include <cstring>

constinit const texel_run_table texel_runs_sse2 = {{
    {texel_run_bilerp16_sse2<texel_source::rgba16, false>, texel_run_bilerp16_sse2<texel_source::rgba16, true>},
    {texel_run_bilerp16_sse2<texel_source::ia16, false>, texel_run_bilerp16_sse2<texel_source::ia16, true>},
    {texel_run_bilerp16_sse2<texel_source::palette4, false>, texel_run_bilerp16_sse2<texel_source::palette4, true>},
    {texel_run_bilerp16_sse2<texel_source::palette8, false>, texel_run_bilerp16_sse2<texel_source::palette8, true>},
}};

#if defined(QUARNEL_TEXEL_RUN_AVX2)
constinit const texel_run_table texel_runs_avx2 = {{
    {texel_run_avx2_rgba16, texel_run_avx2_rgba16_persp},
    {texel_run_avx2_ia16, texel_run_avx2_ia16_persp},
    {texel_run_bilerp16_sse2<texel_source::palette4, false>, texel_run_bilerp16_sse2<texel_source::palette4, true>},
    {texel_run_bilerp16_sse2<texel_source::palette8, false>, texel_run_bilerp16_sse2<texel_source::palette8, true>},
}};
#endif

bool texel_run_avx2_supported()
{
#if defined(QUARNEL_TEXEL_RUN_AVX2)
    // (It may run before the constructors that detect the CPU otherwise.)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void texel_run_make_lanes(const texture_state& tx, int32_t kind)
{
    tx.lanes_pending[0] |= tx.tmem_lanes_stale;
    tx.lanes_pending[1] |= tx.tmem_lanes_stale;
    tx.tmem_lanes_stale = 0;
    const texel_lane_tables& tables = kind ? ia16_lane_tables : rgba16_lane_tables;
    uint64_t* lanes = tx.tmem_lanes[kind];
    for (uint64_t left = tx.lanes_pending[kind]; left != 0; left &= left - 1) {
        const int32_t first = __builtin_ctzll(left) * 32;
        for (int32_t i = first; i < first + 32; i++)
            lanes[i] = tables.lanes(tx.tmem[i]);
    }
    tx.lanes_pending[kind] = 0;
}

namespace {

// QUARNEL_TEXEL_RUN=sse2 keeps the SSE2 forms on a CPU with AVX2 (so that the
// checks of the output can run them end to end there too).
texel_run_table pick_texel_runs()
{
#if defined(QUARNEL_TEXEL_RUN_AVX2)
    const char* asked = std::getenv("QUARNEL_TEXEL_RUN");
    if (texel_run_avx2_supported() && !(asked && std::strcmp(asked, "sse2") == 0))
        return texel_runs_avx2;
#endif
    return texel_runs_sse2;
}

} // namespace

const texel_run_table texel_runs = pick_texel_runs();
