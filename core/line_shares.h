// Line shares: which worker of the pool draws which line (0..1023) of a run.
//
// Each worker takes lines in proportion to its share. The lines of the picture
// (as far as the scissor reaches) are cut into bands, one a worker from the
// top, so that the lines a worker draws lie together: they stay in its
// processor's caches from frame to frame, and a primitive concerns only the
// workers whose bands it crosses. Lines beyond them are dealt out one at a
// time, interleaved; with equal shares and no picture known, line y is worker
// y % workers's. The shares follow the speed each worker showed at the runs
// before: a worker that took longer than the others for its lines (its band
// holds more work, or its processor is slower or busier) gets fewer at the next
// run, so that the workers finish together. The filtered picture's lines (by
// the source row each samples) follow a set of shares of their own. The owners
// change on the host thread between runs only: every worker sees the same
// owners for a whole run.
#pragma once
#include <cstdint>

constexpr uint32_t share_table_lines = 1024;
// The most workers whose shares are kept; more than that share equally.
constexpr uint32_t share_max_workers = 64;

struct line_share_table {
    uint32_t workers = 1;           // the worker count the owners are for
    const uint16_t* owner = nullptr; // share_table_lines owners, for the run under way
};

extern line_share_table line_shares;

// The worker that draws line y (0..1023) among `workers`.
inline uint32_t line_owner(int32_t line, uint32_t workers)
{
    const uint32_t y = static_cast<uint32_t>(line) % share_table_lines;
    return line_shares.workers == workers ? line_shares.owner[y] : y % workers;
}

// The drawing's lines and the filtered picture's (by their source rows) follow
// shares of their own: how long a worker takes for its band of the drawing
// depends on how much the band holds, while every line of the picture costs
// about the same.
enum class share_set : uint32_t { drawing, picture };

// Equal shares for `workers` workers (1 or more) in both sets; the lines follow
// the drawing's shares again.
void line_shares_reset(uint32_t workers);
// On the host thread between runs: the next runs take their lines from this
// set (and adapt it), and the functions below work on it.
void line_shares_use(share_set set);
// Sets the shares of the workers in proportion to weights[0..workers-1] (each
// above 0) and deals out the lines.
void line_shares_set(const double* weights, uint32_t workers);
// The share of worker id, 0..1.
double line_share(uint32_t id);
// On the host thread before a run: lines 0..lines-1 are cut into bands (fewer
// lines than workers: none is).
void line_shares_set_height(uint32_t lines);
// On the host thread before a run: the run shares the lines equally (line y is
// worker y % workers's, whatever the shares) and changes no share.
void line_shares_equal_next_run();
// After a run of the pool: busy_ns[id] is the time worker id spent at it, not
// counting the time it waited for the others. The shares move towards the
// speed each worker showed; a run too short to tell, or far shorter than the
// long runs of late, changes nothing.
void line_shares_adapt(const int64_t* busy_ns, uint32_t workers);
