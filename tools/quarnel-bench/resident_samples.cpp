/*
 * Parses memory samples from a play's text output and judges whether memory stayed flat. The first
 * sample at or after the warm-up is the baseline, and the highest one from there on decides the
 * growth.
 */
#include "tools/quarnel-bench/resident_samples.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// A decimal number that fills the text and fits in max.
bool read_number(const std::string& text, uint64_t max, uint64_t& out)
{
    // Digits only: strtoull by itself would also take signs and leading spaces.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

bool parse_resident_samples(const std::string& text, std::vector<resident_sample>& out, std::string& bad)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 4, "rss ") != 0)
            continue;
        // "rss 120 54321" splits into frame 120 and 54321 KiB. On a malformed line the samples
        // already appended stay in out.
        const size_t space = line.find(' ', 4);
        uint64_t frame = 0, kib = 0;
        if (space == std::string::npos || !read_number(line.substr(4, space - 4), UINT32_MAX, frame) ||
            !read_number(line.substr(space + 1), UINT64_MAX, kib)) {
            bad = line;
            return false;
        }
        out.push_back({uint32_t(frame), kib});
    }
    return true;
}

resident_verdict judge_resident_samples(const std::vector<resident_sample>& samples, uint32_t warm_up_frames,
                                        uint32_t last_frame, uint64_t margin_kib)
{
    resident_verdict v;
    bool started = false;
    for (const resident_sample& s : samples) {
        if (s.frame < warm_up_frames)
            continue;
        if (!started) {
            v.start_kib = v.max_kib = s.kib;
            started = true;
        }
        v.max_kib = std::max(v.max_kib, s.kib);
    }
    // The last sample must be for exactly last_frame, so a play that stopped early cannot count as
    // flat.
    const bool reached_end = !samples.empty() && samples.back().frame == last_frame;
    if (reached_end)
        v.last_kib = samples.back().kib;
    v.complete = started && reached_end;
    // Measured to the peak, not the end: 1000, 1080, 1010 KiB is a growth of 80.
    v.growth_kib = int64_t(v.max_kib) - int64_t(v.start_kib);
    v.flat = v.complete && v.growth_kib <= int64_t(margin_kib);
    return v;
}
