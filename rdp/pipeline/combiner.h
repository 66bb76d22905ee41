// The colour combiner: (A - B) * C + D per channel, in one or two cycles, with
// the selector codes of Set_Combine turned into input references once per
// command. The per-pixel evaluations are in combiner_eval.h.
#pragma once
#include <cstdint>

struct rdp_state;

// The two constants an input can designate (one address each, shared by all workers).
inline constexpr int32_t one_color = 256;
inline constexpr int32_t zero_color = 0;

// Built once by combiner_build_tables on the host thread, read-only afterwards.
// sext9_table: a 9-bit input as the combiner's adders see it (0x180..0x1ff are
// negative, 0x100..0x17f stay positive). clamp9_table: a 9-bit result as an
// 8-bit component (0x100..0x17f saturate to 255, 0x180..0x1ff to 0).
extern int32_t sext9_table[512];
extern int32_t clamp9_table[512];

// The Set_Combine handler.
void set_combine(const uint32_t* w);
// Decodes the sixteen selector codes of a Set_Combine into st and resolves the
// inputs of both cycles; marks the pipeline configuration stale.
void combiner_load_codes(rdp_state& st, uint32_t w0, uint32_t w1);
// Points every input reference of both cycles at one_color (power-on state).
void combiner_state_init(rdp_state& st);
// Resolves both cycles' input references again from the stored selector codes,
// against st itself (after a state has been copied to another thread).
void combiner_resolve_inputs(rdp_state& st);
// Builds the combiner's shared tables; host thread, once (repeating is harmless).
void combiner_build_tables();

// Queries for the pipeline configuration, per combiner cycle (0 or 1).
// Texel 0 / texel 1: any red reference (A, B, C, D) designates the texel's red,
// any alpha reference its alpha, or the red multiplier its alpha.
bool combiner_uses_texel0(const rdp_state& st, int32_t cycle);
bool combiner_uses_texel1(const rdp_state& st, int32_t cycle);
// The red multiplier or the alpha multiplier designates lod_frac.
bool combiner_uses_lod_frac(const rdp_state& st, int32_t cycle);
// The red sub A designates noise.
bool combiner_uses_noise(const rdp_state& st, int32_t cycle);
// Whether a cycle that the current cycle_type evaluates reads noise: cycle 1 in
// one-cycle mode, either cycle in two-cycle mode, none in copy and fill mode.
bool combiner_noise_in_use(const rdp_state& st);
