// The resident memory samples of a soak run ("rss FRAME KIB" lines, as quarnel-host
// --rss-every and quarnel-bench --soak-play print them) and whether they stay flat.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct resident_sample {
    uint32_t frame = 0;
    uint64_t kib = 0;
};

// Takes every "rss FRAME KIB" line of the text, in order; other lines are left
// alone. False (with the line in `bad`) for an rss line that does not read so.
bool parse_resident_samples(const std::string& text, std::vector<resident_sample>& out, std::string& bad);

struct resident_verdict {
    bool complete = false;     // a sample at or after the warm-up and one at the last frame
    uint64_t start_kib = 0;    // the first sample at or after the warm-up
    uint64_t last_kib = 0;     // the sample at the last frame
    uint64_t max_kib = 0;      // the largest sample from the warm-up on
    int64_t growth_kib = 0;    // max_kib - start_kib
    bool flat = false;         // complete, and the growth at most the margin
};

// Samples before warm_up_frames are the warm-up and count for nothing; the run is
// flat when no later sample lies more than margin_kib above the first of them.
resident_verdict judge_resident_samples(const std::vector<resident_sample>& samples, uint32_t warm_up_frames,
                                        uint32_t last_frame, uint64_t margin_kib);
