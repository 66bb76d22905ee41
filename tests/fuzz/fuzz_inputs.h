// The input formats of the fuzz targets and the runs they drive, shared by the
// libFuzzer targets (on the fuzz host) and by the regression tests of the unit
// suite (on the fake host), so that a saved input takes the same path in both.
//
// A Host offers start(const core_config&) (fresh memory and registers, then the
// core started as RomOpen does), stop(), and the members rdram, dmem, dpc and
// vi; for traced runs also enter_trace_directory(), leave_trace_directory()
// and remove_traces(). A Guard is called as guard(fn) and runs fn, turning a fatal
// message into an abandoned step.
#pragma once
#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "rdp/command_table.h"
#include "rdp/intake.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace fuzz_input {

// ---- Command lists (fuzz_commands, fuzz_workers) ----------------------------
//
// Byte 0, flags: bit 0 list in DMEM (with the XBUS bit) instead of RDRAM;
// bits 2..1 colour-image pixel size; bit 3 32-bit VI; bit 4 two workers instead
// of one (fuzz_commands); bit 5 the run records a trace (switched on by a
// Sync_Full of its own before the list, in the host's trace directory;
// fuzz_commands); bits 7..6 the VI mode of the screen update.
// Byte 1, picture: bits 1..0 colour-image width (320, 640, 64, 1024); bits 3..2
// the VI anti-alias mode (XOR 2, so 0 gives resampling only); bit 4 divot
// filter; bit 5 dither filter; bits 7..6 gamma and gamma dither.
// Then the command words, big-endian (up to 8192; at most 1024 fit in DMEM).
//
// fuzz_commands runs an input once on a freshly started core: a preamble sets
// the colour image (0x100000), the depth image (0x200000) and a 64 x 32
// scissor at the image's top left; the list follows, then a Sync_Full, all
// through ProcessRDPList from RDRAM (at 0x300000) or DMEM; then one screen
// update in the input's VI mode. The VI shows exactly the canvas: the filtered
// path through a 32 x 16 window at half scale, the unfiltered one pixel for
// pixel. (An instrumented pixel is expensive, so the canvas is small; a list
// may set a wider scissor of its own, and VI geometry itself is fuzz_vi's
// business.)
//
// fuzz_workers takes the same input with every random source written out of
// the list (remove_random_sources), runs it with one worker and with three,
// and compares the memory the two runs leave after the list.

constexpr uint32_t color_image = 0x100000;
constexpr uint32_t depth_image = 0x200000;
constexpr uint32_t list_address = 0x300000;
constexpr size_t max_list_words = 8192;
constexpr uint32_t canvas_width = 64, canvas_height = 32;

struct picture_choice {
    uint8_t fb_size = 2;
    uint32_t width = 320;
    bool vi32 = false;
    uint32_t aa_mode = 2;
    bool divot = false, dither_filter = false;
    uint32_t gamma = 0;   // VI_CONTROL bits 3..2
    int32_t vi_mode = 0;  // of the screen update
};

// A command input taken apart: the run's choices and the list body.
struct command_input {
    bool in_dmem = false;
    bool traced = false;   // the run records a trace
    uint32_t workers = 1;  // of fuzz_commands' run
    picture_choice pic;
    std::vector<uint32_t> body;
};

// False for an input too short to run.
inline bool decode_commands(const uint8_t* data, size_t size, command_input& in)
{
    if (size < 2)
        return false;
    const uint8_t flags = data[0];
    static const uint32_t widths[4] = {320, 640, 64, 1024};
    in.pic = picture_choice{};
    in.pic.fb_size = (flags >> 1) & 3;
    in.pic.width = widths[data[1] & 3];
    in.pic.vi32 = flags & 8;
    in.pic.aa_mode = ((data[1] >> 2) & 3) ^ 2;
    in.pic.divot = data[1] & 0x10;
    in.pic.dither_filter = data[1] & 0x20;
    in.pic.gamma = data[1] >> 6;
    in.pic.vi_mode = flags >> 6;
    in.body.clear();
    for (size_t i = 2; i + 4 <= size && in.body.size() < max_list_words; i += 4)
        in.body.push_back((uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) |
                          data[i + 3]);
    in.in_dmem = flags & 1;
    in.traced = (flags >> 5) & 1;
    in.workers = 1 + ((flags >> 4) & 1);
    return true;
}

// The list a run processes: the preamble, the body and a closing Sync_Full.
inline std::vector<uint32_t> assemble_list(const command_input& in)
{
    std::vector<uint32_t> list = {
        0x3F000000 | (uint32_t(in.pic.fb_size & 3) << 19) | ((in.pic.width - 1) & 0x3ff), color_image,
        0x3E000000, depth_image,
        0x2D000000, (canvas_width << 14) | (canvas_height << 2),
    };
    list.insert(list.end(), in.body.begin(), in.body.end());
    list.push_back(0x29000000); // Sync_Full
    list.push_back(0);
    return list;
}

// Runs a Sync_Full placed at RDRAM words 0 and 1, then puts back what they held
// (so that a traced run starts from the same memory as one without a trace).
template <class Host, class Guard>
void run_sync_full(Host& host, Guard&& guard)
{
    const uint32_t held[2] = {host.rdram[0], host.rdram[1]};
    host.rdram[0] = 0x29000000;
    host.rdram[1] = 0;
    host.dpc[DPC_STATUS] = 0;
    host.dpc[DPC_CURRENT] = host.dpc[DPC_START] = 0;
    host.dpc[DPC_END] = 8;
    guard([] { rdp_process_list(); });
    host.rdram[0] = held[0];
    host.rdram[1] = held[1];
}

// Switches the recorder on at a Sync_Full run in the host's trace directory.
template <class Host, class Guard>
void start_trace(Host& host, const core_config& config, Guard&& guard)
{
    core_config traced = config;
    traced.trace_enabled = true;
    core_set_pending_config(traced);
    host.enter_trace_directory();
    run_sync_full(host, guard);
    host.leave_trace_directory();
}

// Does nothing with the host (the default hook of run_list_once).
struct no_hook {
    template <class Host>
    void operator()(Host&) const {}
};

// What a run does after its list.
enum class after_list_step { screen_update, none };

// Runs the assembled list of `in` with `workers` workers on a freshly started
// core (tracing when in.traced). after_list(host) runs once the list (and its
// Sync_Full) has been processed and nothing is left batched, before the screen
// update: the place to look at RDRAM and the hidden bits.
template <class Host, class Guard, class AfterList = no_hook>
void run_list_once(Host& host, const command_input& in, const std::vector<uint32_t>& list, uint32_t workers,
                   Guard&& guard, AfterList&& after_list = AfterList{},
                   after_list_step then = after_list_step::screen_update)
{
    core_config config{};
    config.num_workers = workers;
    host.start(config);
    if (in.traced)
        start_trace(host, config, guard);

    guard([&] {
        if (in.in_dmem) {
            size_t n = list.size() < 1024 ? list.size() : 1024;
            for (size_t i = 0; i < n; i++)
                host.dmem[i] = list[i];
            host.dpc[DPC_STATUS] = 1;
            host.dpc[DPC_CURRENT] = host.dpc[DPC_START] = 0;
            host.dpc[DPC_END] = static_cast<uint32_t>(n * 4);
        } else {
            for (size_t i = 0; i < list.size(); i++)
                host.rdram[(list_address >> 2) + i] = list[i];
            host.dpc[DPC_STATUS] = 0;
            host.dpc[DPC_CURRENT] = host.dpc[DPC_START] = list_address;
            host.dpc[DPC_END] = list_address + static_cast<uint32_t>(list.size() * 4);
        }
        rdp_process_list();
    });
    // A list that ends inside a command never reaches its Sync_Full: what is still
    // batched is drawn now, as the screen update would draw it.
    guard([] { rdp_drain_batch(); });
    after_list(host);

    if (then == after_list_step::screen_update) {
        // Half scale: 2 source pixels to one output pixel, each way.
        const picture_choice& pic = in.pic;
        const uint32_t window_width = canvas_width / 2, window_lines = canvas_height / 2;
        host.vi[VI_CONTROL] = 0x3000 | (pic.aa_mode << 8) | (pic.vi32 ? 3 : 2) | (pic.divot ? 0x10 : 0) |
                              (pic.dither_filter ? 0x10000 : 0) | (pic.gamma << 2);
        host.vi[VI_ORIGIN] = color_image;
        host.vi[VI_WIDTH] = pic.width;
        host.vi[VI_V_SYNC] = 525;
        host.vi[VI_H_START] = (108 << 16) | (108 + window_width);
        host.vi[VI_V_START] = (37 << 16) | (37 + 2 * window_lines);
        host.vi[VI_X_SCALE] = 0x800;
        host.vi[VI_Y_SCALE] = 0x800;
        g_core_config.vi_mode = pic.vi_mode;
        guard([] { core_update_screen(); });
    }
    host.stop();
    if (in.traced)
        host.remove_traces();
}

// Whether one command draws on the RDP's random source, whose results depend
// on the worker count: random colour dither, noise alpha dither, a dithered
// alpha-compare threshold (Set_Other_Modes), or the combiner's NOISE input,
// which only RGB sub A selects (code 7, in either cycle; Set_Combine).
inline bool command_uses_random_source(const uint32_t* w)
{
    switch (rdp_command_id(w[0])) {
    case 0x2f: {
        const uint32_t rgb_dither_sel = (w[0] >> 6) & 3, alpha_dither_sel = (w[0] >> 4) & 3;
        const bool dither_alpha_en = (w[1] >> 1) & 1, alpha_compare_en = w[1] & 1;
        return rgb_dither_sel == 2 || alpha_dither_sel == 2 || (dither_alpha_en && alpha_compare_en);
    }
    case 0x3c:
        return ((w[0] >> 20) & 15) == 7 || ((w[0] >> 5) & 15) == 7;
    default:
        return false;
    }
}

// Rewrites one command so that it no longer draws on the random source: noise
// dither becomes no dither, a dithered alpha-compare threshold the fixed one
// (the blend alpha), and the combiner's NOISE input zero (code 15).
inline void remove_random_source(uint32_t* w)
{
    switch (rdp_command_id(w[0])) {
    case 0x2f:
        if (((w[0] >> 6) & 3) == 2)
            w[0] |= 3u << 6;
        if (((w[0] >> 4) & 3) == 2)
            w[0] |= 3u << 4;
        if (w[1] & 1)
            w[1] &= ~2u;
        break;
    case 0x3c:
        if (((w[0] >> 20) & 15) == 7)
            w[0] |= 15u << 20;
        if (((w[0] >> 5) & 15) == 7)
            w[0] |= 15u << 5;
        break;
    default:
        break;
    }
}

// Calls fn(command) for every complete command of a list, cut as the intake cuts it.
template <class Words, class F>
void for_each_command(Words& words, F&& fn)
{
    for (size_t i = 0; i < words.size();) {
        const size_t n = rdp_command_words(rdp_command_id(words[i]));
        if (i + n > words.size())
            break;
        fn(&words[i]);
        i += n;
    }
}

// Whether any command of a list draws on the random source.
inline bool list_uses_random_source(const std::vector<uint32_t>& words)
{
    bool uses = false;
    for_each_command(words, [&](const uint32_t* w) { uses = uses || command_uses_random_source(w); });
    return uses;
}

// The list without any random source.
inline void remove_random_sources(std::vector<uint32_t>& words)
{
    for_each_command(words, [](uint32_t* w) { remove_random_source(w); });
}

// fuzz_commands: the input, run once.
template <class Host, class Guard>
void run_commands(Host& host, const uint8_t* data, size_t size, Guard&& guard)
{
    command_input in;
    if (!decode_commands(data, size, in))
        return;
    run_list_once(host, in, assemble_list(in), in.workers, guard);
}

// fuzz_workers: the input without its random sources, with one worker and then
// with three. The host keeps what the first run leaves after the list
// (host.keep_memory()) and compares the second run's memory with it
// (host.kept_memory_differs(), naming "RDRAM" or "the hidden bits", or nullptr
// when they are the same); on a difference differ(what) is called. Inputs that
// end a run with a fatal message are not compared. No trace, no screen update.
template <class Host, class Guard, class Differ>
void run_workers(Host& host, const uint8_t* data, size_t size, Guard&& guard, Differ&& differ)
{
    command_input in;
    if (!decode_commands(data, size, in))
        return;
    in.traced = false;
    std::vector<uint32_t> list = assemble_list(in);
    remove_random_sources(list);
    bool fatal = false;
    auto watched = [&](auto&& fn) {
        const bool ok = guard(fn);
        fatal = fatal || !ok;
        return ok;
    };
    run_list_once(host, in, list, 1, watched, [](Host& h) { h.keep_memory(); }, after_list_step::none);
    if (fatal)
        return;
    const char* differs = nullptr;
    run_list_once(host, in, list, 3, watched, [&](Host& h) { differs = h.kept_memory_differs(); },
                  after_list_step::none);
    if (!fatal && differs)
        differ(differs);
}

// ---- VI register sets (fuzz_vi) ---------------------------------------------
//
// 56 bytes: the fourteen VI registers VI_STATUS_REG .. VI_Y_SCALE_REG,
// big-endian. Byte 56, flags: bit 0 tracing on; bits 2..1 the worker count (1,
// 2, 3 or 2: a small pool, the coverage counters being shared); bits 4..3 the
// VI mode. Then framebuffer bytes, placed in console byte order from
// VI_ORIGIN_REG on.
//
// The window is cut to at most max_window_pixels pixels and max_window_half_lines
// half-lines from its start (VI_H_START_REG, VI_V_START_REG): an input brings a
// few hundred framebuffer pixels, and a wider window only shows the zeros of
// RDRAM around them, at a cost that would be most of the run. Where the window
// lies, its clipping at the raster's edges and the scales stay free.
//
// The core starts fresh; with tracing a Sync_Full applies it (the trace file is
// opened in the host's trace directory); then two screen updates in the VI mode
// (the second lets field detection see a previous frame).

constexpr size_t vi_header_bytes = 57;
constexpr uint32_t max_window_pixels = 64, max_window_half_lines = 64;

// A start/end register pair (start in bits 25..16, end in bits 9..0) with the end
// at most `most` after the start; an end before the start stays as it is.
inline uint32_t cut_window(uint32_t reg, uint32_t most)
{
    const uint32_t start = (reg >> 16) & 0x3ff, end = reg & 0x3ff;
    if (end > start + most)
        reg = (reg & ~0x3ffu) | (start + most);
    return reg;
}

inline uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

template <class Host, class Guard>
void run_vi(Host& host, const uint8_t* data, size_t size, Guard&& guard)
{
    if (size < vi_header_bytes)
        return;
    uint32_t regs[VI_REGISTER_COUNT];
    for (int i = 0; i < VI_REGISTER_COUNT; i++)
        regs[i] = be32(data + 4 * i);
    regs[VI_H_START] = cut_window(regs[VI_H_START], max_window_pixels);
    regs[VI_V_START] = cut_window(regs[VI_V_START], max_window_half_lines);
    const bool trace = data[56] & 1;
    static const uint32_t worker_counts[4] = {1, 2, 3, 2};
    const uint32_t workers = worker_counts[(data[56] >> 1) & 3];
    const int32_t vi_mode = (data[56] >> 3) & 3;
    const uint8_t* fb = data + vi_header_bytes;
    const size_t fb_bytes = size - vi_header_bytes;

    core_config config{};
    config.num_workers = workers;
    host.start(config);
    const uint32_t origin = regs[VI_ORIGIN] & 0xffffff;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(host.rdram.data());
    for (size_t i = 0; i < fb_bytes && origin + i < host.rdram.size() * 4; i++)
        bytes[(origin + i) ^ 3] = fb[i];
    if (trace)
        start_trace(host, config, guard);
    for (int i = 0; i < VI_REGISTER_COUNT; i++)
        host.vi[i] = regs[i];
    g_core_config.vi_mode = vi_mode;
    guard([] { core_update_screen(); });
    guard([] { core_update_screen(); });
    host.stop();
    if (trace)
        host.remove_traces();
}

} // namespace fuzz_input
