/*
 * Turns the selector codes of a combine command into pointers to the values that the per-pixel
 * evaluation reads, so that the pixel loops never look at a code. A load unpacks the codes into
 * the state, resolves both cycles to addresses inside that same state, then classifies the cycles
 * by comparing those addresses: which simplified form fits, whether the four-lane evaluation can
 * run, and which terms it may leave out. Register and pixel values can change freely afterwards,
 * because the pointers are read afresh at evaluation; only new codes or a copied state call for
 * resolving again. The queries at the end compare the same addresses, so they hold only once the
 * inputs are resolved.
 */
#include "rdp/pipeline/combiner.h"

#include "rdp/rdp_state.h"

// Both tables hold zeros until combiner_build_tables has run, so any evaluation before that gives
// wrong colours without failing.
int32_t sext9_table[512];
int32_t clamp9_table[512];

namespace {

// Bits hi..lo, both inclusive, moved down to bit 0. The width must stay below 32 for the shift to
// be defined; the widest field here has 5 bits.
uint32_t field(uint32_t word, int hi, int lo) { return (word >> lo) & ((1u << (hi - lo + 1)) - 1); }

// Both references of a colour component set to the three channels of c.
void set_rgb(const int32_t* (&ref)[3], const color& c)
{
    ref[0] = &c.r;
    ref[1] = &c.g;
    ref[2] = &c.b;
}

void set_scalar(const int32_t* (&ref)[3], const int32_t* v) { ref[0] = ref[1] = ref[2] = v; }

// prim_lod_frac is an unsigned 8-bit register; its value reads the same as int32_t.
const int32_t* prim_lod_frac_ref(const rdp_state& st) { return reinterpret_cast<const int32_t*>(&st.regs.prim_lod_frac); }

// Codes 0..5, common to sub A, sub B, the multiplier and the adder.
bool set_common_rgb(const int32_t* (&ref)[3], const rdp_state& st, int32_t code)
{
    // A false return leaves ref untouched, so the caller must then set it from its own table.
    switch (code) {
    case 0: set_rgb(ref, st.px.combined_color); return true;
    case 1: set_rgb(ref, st.px.texel0_color); return true;
    case 2: set_rgb(ref, st.px.texel1_color); return true;
    case 3: set_rgb(ref, st.regs.prim_color); return true;
    case 4: set_rgb(ref, st.px.shade_color); return true;
    case 5: set_rgb(ref, st.regs.env_color); return true;
    default: return false;
    }
}

void resolve_rgb_a(const int32_t* (&ref)[3], const rdp_state& st, int32_t code)
{
    if (set_common_rgb(ref, st, code))
        return;
    switch (code) {
    case 6: set_scalar(ref, &one_color); break;
    case 7: set_scalar(ref, &st.px.noise); break;
    // Sub A's code has four bits, so 8..15 all land here and read as zero.
    default: set_scalar(ref, &zero_color); break;
    }
}

void resolve_rgb_b(const int32_t* (&ref)[3], const rdp_state& st, int32_t code)
{
    if (set_common_rgb(ref, st, code))
        return;
    switch (code) {
    case 6: set_rgb(ref, st.regs.key_center); break;
    case 7: set_scalar(ref, &st.regs.k4); break;
    default: set_scalar(ref, &zero_color); break;
    }
}

void resolve_rgb_c(const int32_t* (&ref)[3], const rdp_state& st, int32_t code)
{
    if (set_common_rgb(ref, st, code))
        return;
    switch (code) {
    case 6: set_rgb(ref, st.regs.key_scale); break;
    // From here to code 15 one value serves red, green and blue. The three equal pointers are what
    // lane_input_of later recognises as a broadcast.
    case 7: set_scalar(ref, &st.px.combined_color.a); break;
    case 8: set_scalar(ref, &st.px.texel0_color.a); break;
    case 9: set_scalar(ref, &st.px.texel1_color.a); break;
    case 10: set_scalar(ref, &st.regs.prim_color.a); break;
    case 11: set_scalar(ref, &st.px.shade_color.a); break;
    case 12: set_scalar(ref, &st.regs.env_color.a); break;
    case 13: set_scalar(ref, &st.px.lod_frac); break;
    case 14: set_scalar(ref, prim_lod_frac_ref(st)); break;
    case 15: set_scalar(ref, &st.regs.k5); break;
    // The multiplier's code has five bits; 16..31 give zero, which lets form_of drop the product.
    default: set_scalar(ref, &zero_color); break;
    }
}

void resolve_rgb_d(const int32_t* (&ref)[3], const rdp_state& st, int32_t code)
{
    if (set_common_rgb(ref, st, code))
        return;
    // The adder's code has three bits, which leaves only 6 and 7 here: 6 is one_color, 7 is zero.
    set_scalar(ref, code == 6 ? &one_color : &zero_color);
}

// Alpha sub A, sub B and adder share one table.
const int32_t* resolve_alpha_abd(const rdp_state& st, int32_t code)
{
    switch (code) {
    case 0: return &st.px.combined_color.a;
    case 1: return &st.px.texel0_color.a;
    case 2: return &st.px.texel1_color.a;
    case 3: return &st.regs.prim_color.a;
    case 4: return &st.px.shade_color.a;
    case 5: return &st.regs.env_color.a;
    case 6: return &one_color;
    default: return &zero_color;
    }
}

// The multiplier's alpha table differs from the shared one at both ends: code 0 is lod_frac
// instead of the combined alpha, and code 6 is prim_lod_frac instead of one_color.
const int32_t* resolve_alpha_c(const rdp_state& st, int32_t code)
{
    switch (code) {
    case 0: return &st.px.lod_frac;
    case 1: return &st.px.texel0_color.a;
    case 2: return &st.px.texel1_color.a;
    case 3: return &st.regs.prim_color.a;
    case 4: return &st.px.shade_color.a;
    case 5: return &st.regs.env_color.a;
    case 6: return prim_lod_frac_ref(st);
    default: return &zero_color;
    }
}

void resolve_cycle(combiner_inputs& in, const rdp_state& st, int32_t rgb_a, int32_t rgb_b, int32_t rgb_c, int32_t rgb_d,
                   int32_t alpha_a, int32_t alpha_b, int32_t alpha_c, int32_t alpha_d)
{
    resolve_rgb_a(in.rgb_a, st, rgb_a);
    resolve_rgb_b(in.rgb_b, st, rgb_b);
    resolve_rgb_c(in.rgb_c, st, rgb_c);
    resolve_rgb_d(in.rgb_d, st, rgb_d);
    in.alpha_a = resolve_alpha_abd(st, alpha_a);
    in.alpha_b = resolve_alpha_abd(st, alpha_b);
    in.alpha_c = resolve_alpha_c(st, alpha_c);
    in.alpha_d = resolve_alpha_abd(st, alpha_d);
}

bool uses_texel(const combiner_inputs& in, const color& texel)
{
    // Red is enough for a colour reference, since set_rgb always sets all three together. Only the
    // multiplier can take an alpha as a colour, hence the single rgb_c test against a.
    const int32_t* r = &texel.r;
    const int32_t* a = &texel.a;
    return in.rgb_a[0] == r || in.rgb_b[0] == r || in.rgb_c[0] == r || in.rgb_d[0] == r || in.alpha_a == a ||
           in.alpha_b == a || in.alpha_c == a || in.alpha_d == a || in.rgb_c[0] == a;
}

// The constant colours a lane input reads for zero and one_color.
const color zero_lanes{0, 0, 0, 0};
// A lane load reads 16 bytes from the address, so it needs a whole colour; pointing it at
// one_color itself would read past that constant.
const color one_lanes{one_color, one_color, one_color, one_color};

// A set of three references is either a colour's r, g and b (set_rgb) or one
// value three times (set_scalar). Sets broadcast for a value other than the
// two constants; returns false for one where broadcasting is not allowed.
bool lane_input_of(combiner_lane_input& out, const int32_t* const (&rgb)[3], const int32_t* alpha,
                   bool may_broadcast, bool& broadcast)
{
    // On a false return out.rgb keeps its earlier content, so a lane input may be read only when
    // the cycle's lanes flag is set.
    out.alpha = alpha;
    broadcast = false;
    // Two channels of one colour have different addresses, while a scalar set repeats one address,
    // so comparing the first two pointers tells them apart.
    if (rgb[0] != rgb[1])
        out.rgb = rgb[0];
    else if (rgb[0] == &zero_color)
        out.rgb = &zero_lanes.r;
    else if (rgb[0] == &one_color)
        out.rgb = &one_lanes.r;
    else if (may_broadcast) {
        out.rgb = rgb[0];
        broadcast = true;
    } else
        return false;
    return true;
}

// Only the multiplier broadcasts a value (alphas, LOD fractions, K5); sub A's
// noise and sub B's K4 keep the cycle on the scalar evaluation.
void derive_lanes(combiner_inputs& in)
{
    bool broadcast_a, broadcast_b, broadcast_c, broadcast_d;
    const bool a = lane_input_of(in.lane_a, in.rgb_a, in.alpha_a, false, broadcast_a);
    const bool b = lane_input_of(in.lane_b, in.rgb_b, in.alpha_b, false, broadcast_b);
    // The result can be ignored: with broadcasting allowed, lane_input_of has no failing path.
    lane_input_of(in.lane_c, in.rgb_c, in.alpha_c, true, broadcast_c);
    const bool d = lane_input_of(in.lane_d, in.rgb_d, in.alpha_d, false, broadcast_d);
    in.lanes = a && b && d ? 1 : 0;
    auto nonzero = [](const int32_t* rgb, const int32_t* alpha) { return rgb != &zero_color || alpha != &zero_color; };
    // Colour and alpha share one register, so a term is left out only if both its colour and its
    // alpha refer to zero_color. The test is on addresses: a register that happens to hold 0 still
    // counts, as it may change without a new resolve.
    in.lane_terms = (nonzero(in.rgb_b[0], in.alpha_b) ? combiner_lane_sub_b : 0) |
                    (nonzero(in.rgb_c[0], in.alpha_c) ? combiner_lane_product : 0) |
                    (nonzero(in.rgb_d[0], in.alpha_d) ? combiner_lane_adder : 0) |
                    (broadcast_c ? combiner_lane_broadcast_c : 0);
}

// One code selects each of B, C and D for all three colour components, so red
// stands for them.
int32_t form_of(const int32_t* b, const int32_t* c, const int32_t* d)
{
    // Tested first because a zero multiplier cancels A and B whatever they are; the result is D,
    // even when D is zero too.
    if (c == &zero_color)
        return combiner_adder;
    if (b == &zero_color && d == &zero_color)
        return combiner_product;
    return combiner_general;
}

void derive_forms(combiner_inputs& in, const rdp_state& st)
{
    // Colour and alpha get separate forms, as their codes are independent: colour may need the
    // general form while alpha merely passes D.
    in.rgb_form = form_of(in.rgb_b[0], in.rgb_c[0], in.rgb_d[0]);
    in.alpha_form = form_of(in.alpha_b, in.alpha_c, in.alpha_d);
    const color& combined = st.px.combined_color;
    // Read for cycle 1, where combiner_2cycle then reuses cycle 0's results instead of evaluating
    // again.
    in.passes_combined = in.rgb_form == combiner_adder && in.alpha_form == combiner_adder &&
                                 in.rgb_d[0] == &combined.r && in.alpha_d == &combined.a
                             ? 1
                             : 0;
    derive_lanes(in);
}

const combiner_inputs& cycle_inputs(const rdp_state& st, int32_t cycle) { return st.comb.inputs[cycle & 1]; }

} // namespace

void combiner_build_tables()
{
    for (int32_t i = 0; i < 512; i++) {
        // Examples: 0x17f stays 383, while 0x180 (384) becomes -128, so the entries span
        // -128..383.
        sext9_table[i] = (i & 0x180) == 0x180 ? i - 512 : i;
        // Bit 8 clear keeps the value; otherwise bit 7 decides between overflow and negative.
        // 0x120 gives 255, 0x1f0 gives 0.
        clamp9_table[i] = !(i & 0x100) ? i & 0xff : (i & 0x80) ? 0 : 255;
    }
}

void combiner_state_init(rdp_state& st)
{
    st.comb.modes = combine_modes{};
    // Must be cleared before resolving, or the inputs would be taken from the reset codes instead
    // of one_color.
    st.comb.codes_loaded = 0;
    combiner_resolve_inputs(st);
}

void combiner_resolve_inputs(rdp_state& st)
{
    if (!st.comb.codes_loaded) {
        // With these inputs a channel is (256 - 256) * C + 256 = 256, which clamp9 turns into 255:
        // full white until the first load.
        for (combiner_inputs& in : st.comb.inputs) {
            set_scalar(in.rgb_a, &one_color);
            set_scalar(in.rgb_b, &one_color);
            set_scalar(in.rgb_c, &one_color);
            set_scalar(in.rgb_d, &one_color);
            in.alpha_a = in.alpha_b = in.alpha_c = in.alpha_d = &one_color;
            derive_forms(in, st);
        }
        return;
    }
    const combine_modes& m = st.comb.modes;
    resolve_cycle(st.comb.inputs[0], st, m.rgb_a0, m.rgb_b0, m.rgb_c0, m.rgb_d0, m.alpha_a0, m.alpha_b0, m.alpha_c0,
                  m.alpha_d0);
    resolve_cycle(st.comb.inputs[1], st, m.rgb_a1, m.rgb_b1, m.rgb_c1, m.rgb_d1, m.alpha_a1, m.alpha_b1, m.alpha_c1,
                  m.alpha_d1);
    // Has to follow both resolve_cycle calls, because the forms and lanes are derived from the
    // addresses these store.
    for (combiner_inputs& in : st.comb.inputs)
        derive_forms(in, st);
}

void combiner_load_codes(rdp_state& st, uint32_t w0, uint32_t w1)
{
    // Word 0 holds bits 63..32 of the command, word 1 bits 31..0.
    combine_modes& m = st.comb.modes;
    // The top eight bits of word 0 are not decoded. Example: w0 = 0x123456 gives rgb_a0 = 1 (texel
    // 0), rgb_c0 = 4 (shade), alpha_a0 = 3 (primitive alpha), alpha_c0 = 2 (texel 1 alpha), rgb_a1
    // = 2 (texel 1) and rgb_c1 = 22 (zero).
    m.rgb_a0 = static_cast<int32_t>(field(w0, 23, 20));
    m.rgb_c0 = static_cast<int32_t>(field(w0, 19, 15));
    m.alpha_a0 = static_cast<int32_t>(field(w0, 14, 12));
    m.alpha_c0 = static_cast<int32_t>(field(w0, 11, 9));
    m.rgb_a1 = static_cast<int32_t>(field(w0, 8, 5));
    m.rgb_c1 = static_cast<int32_t>(field(w0, 4, 0));
    m.rgb_b0 = static_cast<int32_t>(field(w1, 31, 28));
    m.rgb_b1 = static_cast<int32_t>(field(w1, 27, 24));
    m.alpha_a1 = static_cast<int32_t>(field(w1, 23, 21));
    m.alpha_c1 = static_cast<int32_t>(field(w1, 20, 18));
    m.rgb_d0 = static_cast<int32_t>(field(w1, 17, 15));
    m.alpha_b0 = static_cast<int32_t>(field(w1, 14, 12));
    m.alpha_d0 = static_cast<int32_t>(field(w1, 11, 9));
    m.rgb_d1 = static_cast<int32_t>(field(w1, 8, 6));
    m.alpha_b1 = static_cast<int32_t>(field(w1, 5, 3));
    m.alpha_d1 = static_cast<int32_t>(field(w1, 2, 0));
    // Set before the resolve, which would otherwise point everything at one_color and ignore the
    // new codes.
    st.comb.codes_loaded = 1;
    combiner_resolve_inputs(st);
    st.regs.derived_stale = 1;
}

void set_combine(const uint32_t* w) { combiner_load_codes(rdp_current(), w[0], w[1]); }

bool combiner_uses_texel0(const rdp_state& st, int32_t cycle)
{
    // The answer concerns the texel0_color slot. In two-cycle mode combiner_move_texels refills
    // the slots between cycles, so for cycle 1 this slot holds the pixel's second texel.
    return uses_texel(cycle_inputs(st, cycle), st.px.texel0_color);
}

bool combiner_uses_texel1(const rdp_state& st, int32_t cycle)
{
    return uses_texel(cycle_inputs(st, cycle), st.px.texel1_color);
}

bool combiner_uses_lod_frac(const rdp_state& st, int32_t cycle)
{
    const combiner_inputs& in = cycle_inputs(st, cycle);
    // Only the two multiplier tables offer lod_frac (colour code 13, alpha code 0), so no other
    // input needs a test; prim_lod_frac does not count.
    return in.rgb_c[0] == &st.px.lod_frac || in.alpha_c == &st.px.lod_frac;
}

bool combiner_uses_noise(const rdp_state& st, int32_t cycle)
{
    return cycle_inputs(st, cycle).rgb_a[0] == &st.px.noise;
}

bool combiner_noise_in_use(const rdp_state& st)
{
    switch (st.modes.cycle_type) {
    // One-cycle mode evaluates inputs[1], so a noise code in cycle 0 has no effect there.
    case 0: return combiner_uses_noise(st, 1);
    case 1: return combiner_uses_noise(st, 0) || combiner_uses_noise(st, 1);
    default: return false;
    }
}
