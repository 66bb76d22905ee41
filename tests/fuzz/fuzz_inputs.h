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

// ---- Command lists (fuzz_commands) ------------------------------------------
//
// Byte 0, flags: bit 0 list in DMEM (with the XBUS bit) instead of RDRAM;
// bits 2..1 colour-image pixel size; bit 3 32-bit VI; bit 4 three workers
// instead of two for the second run; bit 5 the one-worker run records a trace
// (switched on by a Sync_Full of its own before the list, in the host's trace
// directory).
// Byte 1, picture: bits 1..0 colour-image width (320, 640, 64, 1024); bits 3..2
// the VI anti-alias mode (XOR 2, so 0 gives resampling only); bit 4 divot
// filter; bit 5 dither filter; bits 7..6 gamma and gamma dither.
// Then the command words, big-endian (up to 8192; at most 1024 fit in DMEM).
//
// Each input runs twice on a freshly started core, with one worker and then
// with several: a preamble sets the colour image (0x100000), the depth image
// (0x200000) and a 64 x 32 scissor at the image's top left; the list follows,
// then a Sync_Full, all through ProcessRDPList from RDRAM (at 0x300000) or
// DMEM; then a screen update in every VI mode. The VI shows exactly the
// canvas: the filtered path through a 32 x 16 window at half scale, the
// unfiltered one pixel for pixel. (An instrumented pixel is expensive, and
// dearer with several workers sharing the coverage counters, so the canvas is
// small; a list may set a wider scissor of its own, and VI geometry itself is
// fuzz_vi's business.)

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
    uint32_t gamma = 0; // VI_CONTROL bits 3..2
};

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

// after_list(host) runs once the list (and its Sync_Full) has been processed and
// nothing is left batched, before the screen updates: the place to look at RDRAM
// and the hidden bits.
template <class Host, class Guard, class AfterList = no_hook>
void run_list_once(Host& host, uint32_t workers, bool in_dmem, bool trace, const picture_choice& pic,
                   const std::vector<uint32_t>& body, Guard&& guard, AfterList&& after_list = AfterList{})
{
    core_config config{};
    config.num_workers = workers;
    host.start(config);
    if (trace)
        start_trace(host, config, guard);
    const uint32_t width = pic.width;

    std::vector<uint32_t> list = {
        0x3F000000 | (uint32_t(pic.fb_size & 3) << 19) | ((width - 1) & 0x3ff), color_image,
        0x3E000000, depth_image,
        0x2D000000, (canvas_width << 14) | (canvas_height << 2),
    };
    list.insert(list.end(), body.begin(), body.end());
    list.push_back(0x29000000); // Sync_Full
    list.push_back(0);

    guard([&] {
        if (in_dmem) {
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
    // batched is drawn now, as the first screen update would draw it.
    guard([] { rdp_drain_batch(); });
    after_list(host);

    // Half scale: 2 source pixels to one output pixel, each way.
    const uint32_t window_width = canvas_width / 2, window_lines = canvas_height / 2;
    host.vi[VI_CONTROL] = 0x3000 | (pic.aa_mode << 8) | (pic.vi32 ? 3 : 2) | (pic.divot ? 0x10 : 0) |
                          (pic.dither_filter ? 0x10000 : 0) | (pic.gamma << 2);
    host.vi[VI_ORIGIN] = color_image;
    host.vi[VI_WIDTH] = width;
    host.vi[VI_V_SYNC] = 525;
    host.vi[VI_H_START] = (108 << 16) | (108 + window_width);
    host.vi[VI_V_START] = (37 << 16) | (37 + 2 * window_lines);
    host.vi[VI_X_SCALE] = 0x800;
    host.vi[VI_Y_SCALE] = 0x800;
    for (int32_t mode = 0; mode < 4; mode++) {
        g_core_config.vi_mode = mode;
        guard([] { core_update_screen(); });
    }
    host.stop();
    if (trace)
        host.remove_traces();
}

// A fuzz_commands input taken apart: the run's choices and the list body.
struct command_input {
    bool in_dmem = false;
    bool traced = false;          // the one-worker run records a trace
    uint32_t second_workers = 2;  // worker count of the second run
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
    in.body.clear();
    for (size_t i = 2; i + 4 <= size && in.body.size() < max_list_words; i += 4)
        in.body.push_back((uint32_t(data[i]) << 24) | (uint32_t(data[i + 1]) << 16) | (uint32_t(data[i + 2]) << 8) |
                          data[i + 3]);
    in.in_dmem = flags & 1;
    in.traced = (flags >> 5) & 1;
    in.second_workers = 2 + ((flags >> 4) & 1);
    return true;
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

// The same over a list cut into commands as the intake cuts it (an incomplete
// last command is not looked at).
inline bool list_uses_random_source(const std::vector<uint32_t>& words)
{
    for (size_t i = 0; i < words.size();) {
        const size_t n = rdp_command_words(rdp_command_id(words[i]));
        if (i + n > words.size())
            break;
        if (command_uses_random_source(&words[i]))
            return true;
        i += n;
    }
    return false;
}

// What a run left in memory after its list, as two cheap hashes.
struct memory_hash {
    uint64_t rdram = 0, hidden = 0;
    bool operator==(const memory_hash&) const = default;
};

inline uint64_t hash_bytes(const uint8_t* p, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        h = (h ^ v) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// RDRAM and the hidden bits of the open core.
template <class Host>
memory_hash hash_memory(const Host& host)
{
    memory_hash m;
    m.rdram = hash_bytes(reinterpret_cast<const uint8_t*>(host.rdram.data()), host.rdram.size() * 4);
    const host_services& hs = plugin_host_services();
    if (const uint8_t* hidden = hs.rdram_hidden_base())
        m.hidden = hash_bytes(hidden, host.rdram.size() * 2);
    return m;
}

// Compares nothing (the default of run_commands).
struct no_comparison {
    void operator()(const char*, uint32_t) const {}
};

// Runs the input with one worker, then with several. With a `differ` other than
// no_comparison, the memory the two runs leave after the list is compared, unless
// the list draws on the random source or a fatal message ended either run; on a
// difference differ(what, workers) is called, naming "RDRAM" or "the hidden bits"
// and the worker count of the second run.
template <class Host, class Guard, class Differ = no_comparison>
void run_commands(Host& host, const uint8_t* data, size_t size, Guard&& guard, Differ&& differ = Differ{})
{
    command_input in;
    if (!decode_commands(data, size, in))
        return;
    constexpr bool compare = !std::is_same_v<std::decay_t<Differ>, no_comparison>;
    bool fatal = false;
    auto watched = [&](auto&& fn) {
        const bool ok = guard(fn);
        fatal = fatal || !ok;
        return ok;
    };
    memory_hash single, several;
    auto hash_into = [](memory_hash& out) {
        return [&out](Host& h) {
            if constexpr (compare)
                out = hash_memory(h);
        };
    };
    run_list_once(host, 1, in.in_dmem, in.traced, in.pic, in.body, watched, hash_into(single));
    run_list_once(host, in.second_workers, in.in_dmem, false, in.pic, in.body, watched, hash_into(several));
    if constexpr (compare) {
        if (fatal || list_uses_random_source(in.body))
            return;
        if (single.rdram != several.rdram)
            differ("RDRAM", in.second_workers);
        else if (single.hidden != several.hidden)
            differ("the hidden bits", in.second_workers);
    }
}

// ---- VI register sets (fuzz_vi) ---------------------------------------------
//
// 56 bytes: the fourteen VI registers VI_STATUS_REG .. VI_Y_SCALE_REG,
// big-endian. Byte 56, flags: bit 0 tracing on; bits 2..1 the worker count (1,
// 2, 3 or 2: a small pool, the coverage counters being shared). Then
// framebuffer bytes, placed in console byte order from VI_ORIGIN_REG on.
//
// The core starts fresh; with tracing a Sync_Full applies it (the trace file is
// opened in the host's trace directory); then two screen updates in each VI mode
// (the second lets field detection see a previous frame).

constexpr size_t vi_header_bytes = 57;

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
    const bool trace = data[56] & 1;
    static const uint32_t worker_counts[4] = {1, 2, 3, 2};
    const uint32_t workers = worker_counts[(data[56] >> 1) & 3];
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
    for (int32_t mode = 0; mode < 4; mode++) {
        g_core_config.vi_mode = mode;
        guard([] { core_update_screen(); });
        guard([] { core_update_screen(); });
    }
    host.stop();
    if (trace)
        host.remove_traces();
}

} // namespace fuzz_input
