/*
 * Turns a checked trace into text, one line for each record. list_trace walks the records,
 * rebuilds command words from their little-endian bytes and hands them to describe_command, which
 * picks a field table or a special decoder by command id. The tables drive append_field, which
 * cuts a bit range out of a word and prints it in the notation of its kind. Set_Combine goes
 * through one combine_namer shared by all calls, which recognises the pointers stored by the
 * core's decoder by their addresses. VI records are compared with the registers seen before, so
 * that state carries over from line to line.
 */
#include "tools/quarnel-replay/trace_listing.h"

#include "rdp/command_table.h"
#include "rdp/commands/render_state.h"
#include "rdp/pipeline/combiner.h"
#include "rdp/rdp_state.h"

#include <cinttypes>
#include <cstdarg>
#include <memory>

namespace {

void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* fmt, ...)
{
    // One call adds at most 127 characters, and vsnprintf cuts off the rest, so a long description
    // has to be built from several calls.
    char text[128];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    out += text;
}

// How a bit field reads.
enum class kind : uint8_t {
    dec,     // unsigned
    hex,     // unsigned, hexadecimal
    plus1,   // unsigned, stored one less
    q2,      // unsigned with 2 fraction bits (screen coordinates)
    sq2,     // signed (the field's top bit) with 2 fraction bits
    s16_16,  // the whole signed word with 16 fraction bits (edge positions and slopes)
    s10_5,   // signed 16 bits with 5 fraction bits (texture coordinates)
    s5_10,   // signed 16 bits with 10 fraction bits (texture steps)
};

// Bits hi down to lo, both included, of command word number word. {"tile", 1, 26, 24, kind::dec}
// is the three bits 26..24 of the second word. A field cannot span two words.
struct field {
    const char* name;
    uint8_t word, hi, lo;
    kind k;
};

// Flipping the sign bit and then subtracting its weight makes the upper half of the range
// negative. With 14 bits the sign is 0x2000: 0x3FFC becomes 0x1FFC, and less 0x2000 that is -4,
// while 4 becomes 0x2004 and returns to 4. v must have no bits set above the sign bit.
int64_t sign_extend(uint32_t v, int bits)
{
    const uint64_t sign = uint64_t{1} << (bits - 1);
    return static_cast<int64_t>((v ^ sign)) - static_cast<int64_t>(sign);
}

// Shifts the field down, masks it to its width and scales it by its kind. For the word 0x364FC3BC,
// bits 23..12 give 0x4FC = 1276, which q2 prints as 319.00.
void append_field(std::string& out, const field& f, const uint32_t* w)
{
    const int bits = f.hi - f.lo + 1;
    // A field of 32 bits takes the word as it is, because shifting 1u by 32 to build the mask
    // would be undefined.
    const uint32_t v = bits == 32 ? w[f.word] : (w[f.word] >> f.lo) & ((1u << bits) - 1);
    switch (f.k) {
    case kind::dec: append(out, " %s=%u", f.name, v); break;
    case kind::hex: append(out, " %s=0x%x", f.name, v); break;
    // A stored width of 319 prints as 320.
    case kind::plus1: append(out, " %s=%u", f.name, v + 1); break;
    case kind::q2: append(out, " %s=%.2f", f.name, v / 4.0); break;
    // The sign bit is the top bit of this field, not bit 15 or 31, so the width of the field is
    // passed on.
    case kind::sq2: append(out, " %s=%.2f", f.name, static_cast<double>(sign_extend(v, bits)) / 4.0); break;
    // 0xFFFF8000 is -32768 as a signed word and prints as -0.5000.
    case kind::s16_16: append(out, " %s=%.4f", f.name, static_cast<double>(sign_extend(v, 32)) / 65536.0); break;
    // This kind and the next extend from bit 15 whatever the field's width, so they suit only
    // fields of 16 bits. The same bits 0x0400 read as 32 here and as 1 with 10 fraction bits.
    case kind::s10_5: append(out, " %s=%g", f.name, static_cast<double>(sign_extend(v, 16)) / 32.0); break;
    case kind::s5_10: append(out, " %s=%g", f.name, static_cast<double>(sign_extend(v, 16)) / 1024.0); break;
    }
}

// Taking the table by reference lets the compiler deduce its length, so a table needs no end
// marker. Fields are printed in table order, not in bit order.
template <size_t N>
void append_fields(std::string& out, const field (&fields)[N], const uint32_t* w)
{
    for (const field& f : fields)
        append_field(out, f, w);
}

// The fields of each command but Set_Other_Modes and Set_Combine, whose words
// the core's own decoders read.
constexpr field triangle_edges[] = {
    {"left", 0, 23, 23, kind::dec}, {"level", 0, 21, 19, kind::dec}, {"tile", 0, 18, 16, kind::dec},
    {"yl", 0, 13, 0, kind::sq2},     {"ym", 1, 29, 16, kind::sq2},    {"yh", 1, 13, 0, kind::sq2},
    {"xl", 2, 31, 0, kind::s16_16},  {"dxldy", 3, 31, 0, kind::s16_16}, {"xh", 4, 31, 0, kind::s16_16},
    {"dxhdy", 5, 31, 0, kind::s16_16}, {"xm", 6, 31, 0, kind::s16_16}, {"dxmdy", 7, 31, 0, kind::s16_16}};
// Serves both 0x24 and 0x25 and reaches up to w[3], so these commands must bring four words.
constexpr field texture_rectangle[] = {
    {"xh", 1, 23, 12, kind::q2},   {"yh", 1, 11, 0, kind::q2},    {"xl", 0, 23, 12, kind::q2},
    {"yl", 0, 11, 0, kind::q2},    {"tile", 1, 26, 24, kind::dec}, {"s", 2, 31, 16, kind::s10_5},
    {"t", 2, 15, 0, kind::s10_5},  {"dsdx", 3, 31, 16, kind::s5_10}, {"dtdy", 3, 15, 0, kind::s5_10}};
constexpr field fill_rectangle[] = {{"xh", 1, 23, 12, kind::q2}, {"yh", 1, 11, 0, kind::q2},
                                    {"xl", 0, 23, 12, kind::q2}, {"yl", 0, 11, 0, kind::q2}};
constexpr field set_key_gb[] = {{"width_g", 0, 23, 12, kind::dec}, {"width_b", 0, 11, 0, kind::dec},
                                {"center_g", 1, 31, 24, kind::dec}, {"scale_g", 1, 23, 16, kind::dec},
                                {"center_b", 1, 15, 8, kind::dec},  {"scale_b", 1, 7, 0, kind::dec}};
constexpr field set_key_r[] = {{"width_r", 1, 27, 16, kind::dec}, {"center_r", 1, 15, 8, kind::dec},
                               {"scale_r", 1, 7, 0, kind::dec}};
// k2 straddles the two words: its upper 4 bits end the first and its lower 5 bits start the
// second. It is therefore listed in two parts, and the full code is k2_hi * 32 + k2_lo.
constexpr field set_convert[] = {{"k0", 0, 21, 13, kind::dec}, {"k1", 0, 12, 4, kind::dec},
                                 {"k2_hi", 0, 3, 0, kind::dec}, {"k2_lo", 1, 31, 27, kind::dec},
                                 {"k3", 1, 26, 18, kind::dec}, {"k4", 1, 17, 9, kind::dec},
                                 {"k5", 1, 8, 0, kind::dec}};
constexpr field set_scissor[] = {{"xh", 0, 23, 12, kind::q2},  {"yh", 0, 11, 0, kind::q2},
                                 {"field", 1, 25, 25, kind::dec}, {"odd", 1, 24, 24, kind::dec},
                                 {"xl", 1, 23, 12, kind::q2},  {"yl", 1, 11, 0, kind::q2}};
constexpr field set_prim_depth[] = {{"z", 1, 31, 16, kind::hex}, {"dz", 1, 15, 0, kind::hex}};
// Shared by the three commands 0x30, 0x32 and 0x34, which keep their coordinates in the same bits,
// in quarter steps.
constexpr field tile_size[] = {{"tile", 1, 26, 24, kind::dec}, {"sl", 0, 23, 12, kind::q2},
                               {"tl", 0, 11, 0, kind::q2},     {"sh", 1, 23, 12, kind::q2},
                               {"th", 1, 11, 0, kind::q2}};
// The bit positions are those of tile_size, but the coordinates are whole numbers and the last 12
// bits hold dxt, so this command needs a table of its own.
constexpr field load_block[] = {{"tile", 1, 26, 24, kind::dec}, {"sl", 0, 23, 12, kind::dec},
                                {"tl", 0, 11, 0, kind::dec},    {"sh", 1, 23, 12, kind::dec},
                                {"dxt", 1, 11, 0, kind::hex}};
constexpr field set_tile[] = {
    {"tile", 1, 26, 24, kind::dec},   {"format", 0, 23, 21, kind::dec}, {"size", 0, 20, 19, kind::dec},
    {"line", 0, 17, 9, kind::dec},    {"tmem", 0, 8, 0, kind::hex},     {"palette", 1, 23, 20, kind::dec},
    {"ct", 1, 19, 19, kind::dec},     {"mt", 1, 18, 18, kind::dec},     {"mask_t", 1, 17, 14, kind::dec},
    {"shift_t", 1, 13, 10, kind::dec}, {"cs", 1, 9, 9, kind::dec},      {"ms", 1, 8, 8, kind::dec},
    {"mask_s", 1, 7, 4, kind::dec},   {"shift_s", 1, 3, 0, kind::dec}};
constexpr field fill_color[] = {{"color", 1, 31, 0, kind::hex}};
constexpr field rgba[] = {{"r", 1, 31, 24, kind::dec}, {"g", 1, 23, 16, kind::dec},
                          {"b", 1, 15, 8, kind::dec},  {"a", 1, 7, 0, kind::dec}};
constexpr field prim_color[] = {{"min_level", 0, 12, 8, kind::dec}, {"lod_frac", 0, 7, 0, kind::dec},
                                {"r", 1, 31, 24, kind::dec},        {"g", 1, 23, 16, kind::dec},
                                {"b", 1, 15, 8, kind::dec},         {"a", 1, 7, 0, kind::dec}};
// Shared by 0x3d and 0x3f; 0x3e has only an address and uses mask_image.
constexpr field image[] = {{"format", 0, 23, 21, kind::dec}, {"size", 0, 20, 19, kind::dec},
                           {"width", 0, 9, 0, kind::plus1},  {"address", 1, 23, 0, kind::hex}};
constexpr field mask_image[] = {{"address", 1, 23, 0, kind::hex}};

// Set_Other_Modes through the core's decoder: one-bit fields by name when set,
// the others as name=value.
void append_other_modes(std::string& out, uint32_t w0, uint32_t w1)
{
    const other_modes m = decode_other_modes(w0, w1);
    static const char* const cycle[4] = {"1cycle", "2cycle", "copy", "fill"};
    static const char* const z_mode[4] = {"opaque", "interpenetrating", "transparent", "decal"};
    static const char* const cvg_dest[4] = {"clamp", "wrap", "zap", "save"};
    // The mask keeps the index inside the four names whatever value the decoder delivers; the same
    // holds for z_mode and cvg_dest below.
    append(out, " cycle_type=%s", cycle[m.cycle_type & 3]);
    // The order here is the order of printing. A flag that is clear leaves nothing in the line, so
    // a missing name means 0.
    const std::pair<const char*, int32_t> flags[] = {
        {"persp_tex_en", m.persp_tex_en},   {"detail_tex_en", m.detail_tex_en}, {"sharpen_tex_en", m.sharpen_tex_en},
        {"tex_lod_en", m.tex_lod_en},       {"en_tlut", m.en_tlut},             {"tlut_type", m.tlut_type},
        {"sample_type", m.sample_type},     {"mid_texel", m.mid_texel},         {"bi_lerp0", m.bi_lerp0},
        {"bi_lerp1", m.bi_lerp1},           {"convert_one", m.convert_one},     {"key_en", m.key_en},
        {"force_blend", m.force_blend},     {"alpha_cvg_select", m.alpha_cvg_select},
        {"cvg_times_alpha", m.cvg_times_alpha}, {"color_on_cvg", m.color_on_cvg}, {"image_read_en", m.image_read_en},
        {"z_update_en", m.z_update_en},     {"z_compare_en", m.z_compare_en},   {"antialias_en", m.antialias_en},
        {"z_source_sel", m.z_source_sel},   {"dither_alpha_en", m.dither_alpha_en},
        {"alpha_compare_en", m.alpha_compare_en}};
    for (const auto& f : flags)
        if (f.second)
            append(out, " %s", f.first);
    // From here on the values are selectors, where 0 is a choice like the others, so they are
    // printed even when they are 0.
    append(out, " rgb_dither_sel=%d alpha_dither_sel=%d", m.rgb_dither_sel, m.alpha_dither_sel);
    append(out, " blend_m1a_0=%d blend_m1a_1=%d blend_m1b_0=%d blend_m1b_1=%d", m.blend_m1a_0, m.blend_m1a_1,
           m.blend_m1b_0, m.blend_m1b_1);
    append(out, " blend_m2a_0=%d blend_m2a_1=%d blend_m2b_0=%d blend_m2b_1=%d", m.blend_m2a_0, m.blend_m2a_1,
           m.blend_m2b_0, m.blend_m2b_1);
    append(out, " z_mode=%s cvg_dest=%s", z_mode[m.z_mode & 3], cvg_dest[m.cvg_dest & 3]);
}

// Set_Combine through the core's decoder: the codes are resolved into a scratch
// state, and every input is named by the value it came to designate.
class combine_namer {
public:
    // The state lives on the heap and stays in place for the life of the namer, so the addresses
    // of its members stay comparable.
    combine_namer() : st(std::make_unique<rdp_state>()) {}

    // Decodes the two words once, then names the four rgb and four alpha inputs of cycle 0 and of
    // cycle 1. The cycle number is the suffix, as in rgb_a0=texel0.
    void append_inputs(std::string& out, uint32_t w0, uint32_t w1)
    {
        combiner_load_codes(*st, w0, w1);
        for (int cycle = 0; cycle < 2; cycle++) {
            const combiner_inputs& in = st->comb.inputs[cycle];
            // An rgb input holds a pointer per channel; the first one is enough to tell which
            // colour is meant, because rgb_name compares it with the address of r or of a.
            append(out, " rgb_a%d=%s rgb_b%d=%s rgb_c%d=%s rgb_d%d=%s", cycle, rgb_name(in.rgb_a[0]), cycle,
                   rgb_name(in.rgb_b[0]), cycle, rgb_name(in.rgb_c[0]), cycle, rgb_name(in.rgb_d[0]));
            append(out, " alpha_a%d=%s alpha_b%d=%s alpha_c%d=%s alpha_d%d=%s", cycle, alpha_name(in.alpha_a), cycle,
                   alpha_name(in.alpha_b), cycle, alpha_name(in.alpha_c), cycle, alpha_name(in.alpha_d));
        }
    }

private:
    // Apart from the input pointers in comb, only the addresses of its members matter here; their
    // values are not read.
    std::unique_ptr<rdp_state> st;

    // alpha_name is the text for an rgb input that takes the colour's alpha in place of its r, g
    // and b.
    struct named_color {
        const color* c;
        const char* name;
        const char* alpha_name;
    };

    // The last resort of both name functions, for inputs that are not part of a listed colour. It
    // compares addresses, not values, so a register that happens to hold the value of one_color is
    // not reported as 1.
    const char* scalar_name(const int32_t* p) const
    {
        if (p == &one_color)
            return "1";
        if (p == &zero_color)
            return "0";
        if (p == &st->px.noise)
            return "noise";
        if (p == &st->regs.k4)
            return "k4";
        if (p == &st->regs.k5)
            return "k5";
        if (p == &st->px.lod_frac)
            return "lod_frac";
        // Compared as plain addresses, so that the member does not have to be an int32_t.
        if (static_cast<const void*>(p) == static_cast<const void*>(&st->regs.prim_lod_frac))
            return "prim_lod_frac";
        // An address that matches nothing shows up as a question mark, so an input added to the
        // decoder must also be added here to get a name.
        return "?";
    }

    // Tries the whole colours first, then the single values.
    const char* rgb_name(const int32_t* p) const
    {
        const named_color colors[] = {{&st->px.combined_color, "combined", "combined_alpha"},
                                      {&st->px.texel0_color, "texel0", "texel0_alpha"},
                                      {&st->px.texel1_color, "texel1", "texel1_alpha"},
                                      {&st->regs.prim_color, "prim", "prim_alpha"},
                                      {&st->px.shade_color, "shade", "shade_alpha"},
                                      {&st->regs.env_color, "env", "env_alpha"},
                                      {&st->regs.key_center, "key_center", "key_center_alpha"},
                                      {&st->regs.key_scale, "key_scale", "key_scale_alpha"}};
        for (const named_color& c : colors) {
            // A pointer to r means the colour itself, a pointer to a means its alpha used for rgb:
            // &shade_color.r gives shade, &shade_color.a gives shade_alpha.
            if (p == &c.c->r)
                return c.name;
            if (p == &c.c->a)
                return c.alpha_name;
        }
        return scalar_name(p);
    }

    // An alpha input is named by the colour whose alpha it takes.
    const char* alpha_name(const int32_t* p) const
    {
        // The third member stays empty because this function does not use it. The key colours are
        // not in this list, so their alphas would come out as a question mark.
        const named_color colors[] = {{&st->px.combined_color, "combined", ""}, {&st->px.texel0_color, "texel0", ""},
                                      {&st->px.texel1_color, "texel1", ""},     {&st->regs.prim_color, "prim", ""},
                                      {&st->px.shade_color, "shade", ""},       {&st->regs.env_color, "env", ""}};
        for (const named_color& c : colors)
            if (p == &c.c->a)
                return c.name;
        return scalar_name(p);
    }
};

combine_namer& namer()
{
    // Built at the first Set_Combine and then reused, so a listing without that command does not
    // allocate a state. All calls write to the same scratch state, so describe_command must not
    // run in two threads at once.
    static combine_namer n;
    return n;
}

// Entry i names word i of a VI record, so the order must stay that of the record.
const char* const vi_register_names[14] = {"status",  "origin",  "width",   "v_intr", "v_current",
                                           "burst",   "v_sync",  "h_sync",  "leap",   "h_start",
                                           "v_start", "v_burst", "x_scale", "y_scale"};

} // namespace

// The tables index w without looking at word_count, which serves only the dump of unnamed
// commands. The caller must therefore supply all the words that the id takes; for a trace, the
// check in dpt_reader::next ensures this.
std::string describe_command(const uint32_t* w, uint32_t word_count)
{
    const uint32_t id = rdp_command_id(w[0]);
    std::string out = rdp_commands[id].name;
    switch (id) {
    // The eight triangle ids share the first eight words, the edges. Words that follow them in the
    // longer forms are not listed.
    case 0x08: case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x0e: case 0x0f:
        append_fields(out, triangle_edges, w);
        break;
    case 0x24: case 0x25: append_fields(out, texture_rectangle, w); break;
    case 0x2a: append_fields(out, set_key_gb, w); break;
    case 0x2b: append_fields(out, set_key_r, w); break;
    case 0x2c: append_fields(out, set_convert, w); break;
    case 0x2d: append_fields(out, set_scissor, w); break;
    case 0x2e: append_fields(out, set_prim_depth, w); break;
    case 0x2f: append_other_modes(out, w[0], w[1]); break;
    case 0x30: case 0x32: case 0x34: append_fields(out, tile_size, w); break;
    case 0x33: append_fields(out, load_block, w); break;
    case 0x35: append_fields(out, set_tile, w); break;
    case 0x36: append_fields(out, fill_rectangle, w); break;
    case 0x37: append_fields(out, fill_color, w); break;
    case 0x38: case 0x39: case 0x3b: append_fields(out, rgba, w); break;
    case 0x3a: append_fields(out, prim_color, w); break;
    case 0x3c: namer().append_inputs(out, w[0], w[1]); break;
    case 0x3d: case 0x3f: append_fields(out, image, w); break;
    case 0x3e: append_fields(out, mask_image, w); break;
    default:
        // Commands without fields; an id that the table leaves unnamed shows its words.
        if (rdp_commands[id].name[0] == '?') {
            append(out, " id=0x%02x", id);
            for (uint32_t i = 0; i < word_count; i++)
                append(out, " %08x", w[i]);
        }
        break;
    }
    return out;
}

void list_trace(const dpt_trace& trace, std::FILE* out, uint64_t last)
{
    dpt_reader reader(trace.bytes.data(), trace.bytes.size());
    dpt_error error;
    // This call is needed even for a checked trace: it moves the reader past the header and sets
    // the RDRAM size against which next tests the RDRAM records.
    if (!reader.read_header(error))
        return;
    dpt_record record;
    // 44 is the largest word count that next accepts for a command.
    uint32_t words[44];
    // The registers start out as 0, so the first VI record lists just those that are not 0.
    uint32_t vi[14] = {};
    // The index is tested before next is called, so nothing after record last is read. With the
    // default last, the end of the trace stops the loop.
    for (uint64_t index = 0; index <= last && reader.next(record, error) == dpt_reader::status::record; index++) {
        std::fprintf(out, "#%" PRIu64 " @0x%" PRIx64 " ", index, record.offset);
        switch (record.tag) {
        case 'C':
            // The words follow a two-byte prefix and may lie at any address, so they are put
            // together byte by byte instead of being read in place.
            for (uint32_t i = 0; i < record.word_count; i++)
                words[i] = dpt_le32(record.words + i * 4);
            std::fputs(describe_command(words, record.word_count).c_str(), out);
            break;
        case 'R': {
            const uint64_t first = uint64_t{record.word_index} * 4;
            // The printed range includes its last byte, which an empty record does not have; at
            // word 0 the subtraction would wrap around. With word_index 0x40000 and word_count 2
            // the range is 0x100000..0x100007.
            if (record.word_count == 0)
                std::fprintf(out, "RDRAM 0x%06" PRIx64 " words=0", first);
            else
                std::fprintf(out, "RDRAM 0x%06" PRIx64 "..0x%06" PRIx64 " words=%u", first,
                             first + uint64_t{record.word_count} * 4 - 1, record.word_count);
            break;
        }
        case 'V': {
            std::fputs("VI", out);
            bool changed = false;
            for (uint32_t i = 0; i < 14; i++) {
                const uint32_t v = dpt_le32(record.words + i * 4);
                if (v != vi[i]) {
                    std::fprintf(out, " %s=0x%x", vi_register_names[i], v);
                    // Remembered so that the next VI record is compared with this one, not with
                    // the first.
                    vi[i] = v;
                    changed = true;
                }
            }
            if (!changed)
                std::fputs(" unchanged", out);
            break;
        }
        }
        std::fputc('\n', out);
    }
}
