// Helpers for the video-interface tests: register sets, framebuffer pixels and
// a message sink that records warnings.
#pragma once
#include "fake_host.h"

#include "plugin/messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Records every warning while it lives; fatal errors still end the process.
class warning_log {
public:
    warning_log()
    {
        texts().clear();
        previous = msg_set_sink(&sink);
    }
    ~warning_log() { msg_set_sink(previous); }
    warning_log(const warning_log&) = delete;
    warning_log& operator=(const warning_log&) = delete;

    const std::vector<std::string>& all() const { return texts(); }
    int count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& t : texts())
            n += t == text;
        return n;
    }
    void clear() { texts().clear(); }

private:
    static std::vector<std::string>& texts()
    {
        static std::vector<std::string> v;
        return v;
    }
    static void error(const char* text)
    {
        std::fprintf(stderr, "RDP: fatal error: %s\n", text);
        std::exit(1);
    }
    static void warning(const char* text) { texts().emplace_back(text); }
    static void debug(const char*) {}

    const message_sink sink = {error, warning, debug};
    const message_sink* previous = nullptr;
};

// VI_CONTROL_REG bits.
constexpr uint32_t vi_type16 = 2, vi_type32 = 3;
constexpr uint32_t vi_gamma_dither_bit = 1u << 2, vi_gamma_bit = 1u << 3, vi_divot_bit = 1u << 4;
constexpr uint32_t vi_vbus_bit = 1u << 5, vi_serrate_bit = 1u << 6, vi_dither_filter_bit = 1u << 16;
constexpr uint32_t vi_aa_mode(uint32_t m) { return m << 8; }

constexpr uint32_t vi_pair(uint32_t high, uint32_t low) { return (high << 16) | low; }

// The NTSC frame of a 640 x 240 16-bit framebuffer at `origin`: h_start 108,
// h_end 748, v_video_start 34, v_video_end 514, scales 0x400, offsets 0;
// resampling only (no coverage fetch, no filters, no gamma).
inline void set_ntsc_640x240(fake_host& h, uint32_t origin)
{
    h.vi[VI_CONTROL] = vi_type16 | vi_aa_mode(2);
    h.vi[VI_ORIGIN] = origin;
    h.vi[VI_WIDTH] = 640;
    h.vi[VI_V_SYNC] = 525;
    h.vi[VI_H_START] = vi_pair(108, 748);
    h.vi[VI_V_START] = vi_pair(34, 514);
    h.vi[VI_X_SCALE] = 0x400;
    h.vi[VI_Y_SCALE] = 0x400;
}

// A 16-bit RGBA 5551 pixel from 5-bit components and the coverage bit.
constexpr uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 1)
{
    return static_cast<uint16_t>((r << 11) | (g << 6) | (b << 1) | a);
}

// The output word a 16-bit pixel shows as without filters and gamma.
constexpr uint32_t word_of16(uint16_t p)
{
    return (((p >> 8) & 0xf8u) << 16) | (((p >> 3) & 0xf8u) << 8) | ((p & 0x3eu) << 2);
}
