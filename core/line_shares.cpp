#include "core/line_shares.h"

#include <algorithm>
#include <cmath>

namespace {

uint16_t equal_owners[share_table_lines];
// The next adaptation is skipped: the run shared the lines equally.
bool equal_run = false;

// A run whose workers were busy for less than this on average tells too little.
constexpr double shortest_run_ns = 50e3;
// A run this long or longer moves the shares half way to the speeds it showed.
constexpr double telling_run_ns = 500e3;

// One set of shares and the owners dealt for them.
struct share_state {
    uint16_t owners[share_table_lines];
    // The shares (summing to 1) and, in 1/65536 units, the ones the owners were dealt for.
    double shares[share_max_workers];
    uint32_t dealt[share_max_workers];
    // The workers' mean busy time at the longest runs of late (it decays by a
    // fiftieth a run): the shares follow runs of at least half that. A frame's
    // runs differ (its drawing, short batches between), and the lines are cut
    // for the long ones.
    double longest_mean = 0;
    // The lines the shares are dealt over (0: none known).
    uint32_t banded_lines = 0;
};

// The drawing's shares and the filtered picture's: a worker's part of the
// drawing follows how much there is to draw in its band as well as its speed,
// while every line of the picture costs about the same.
share_state sets[2];
share_state* current = &sets[0];

// Deals out the lines in proportion to integer weights. Lines 0..banded_lines-1
// are cut into bands, one a worker from the top, each as many lines as its
// weight's part of the total: the lines a worker draws lie together, so that
// they stay in its processor's caches from one frame to the next, and a
// primitive concerns only the workers of the bands it crosses. Beyond the
// bands each line goes to the worker with the most credit (the first of
// equals), every worker earning its weight per line and the one who takes the
// line paying the total; equal weights give line y to worker y % workers.
void deal(const uint32_t* weights, uint32_t workers)
{
    int64_t total = 0;
    for (uint32_t i = 0; i < workers; i++)
        total += weights[i];
    const uint32_t bands_end = current->banded_lines >= workers ? std::min(current->banded_lines, share_table_lines) : 0;
    uint32_t y = 0;
    int64_t before = 0; // weights of the bands above
    for (uint32_t i = 0; i < workers && bands_end != 0; i++) {
        before += weights[i];
        // The band ends where its share of the lines does, rounded; at least one line each.
        const uint32_t end = i + 1 == workers ? bands_end
                                              : std::clamp<uint32_t>(static_cast<uint32_t>((before * bands_end + total / 2) / total),
                                                                     y + 1, bands_end - (workers - 1 - i));
        for (; y < end; y++)
            current->owners[y] = static_cast<uint16_t>(i);
    }
    int64_t credit[share_max_workers] = {};
    for (; y < share_table_lines; y++) {
        uint32_t best = 0;
        for (uint32_t i = 0; i < workers; i++) {
            credit[i] += weights[i];
            if (credit[i] > credit[best])
                best = i;
        }
        credit[best] -= total;
        current->owners[y] = static_cast<uint16_t>(best);
    }
    std::copy(weights, weights + workers, current->dealt);
    if (!equal_run)
        line_shares.owner = current->owners;
}

void deal_shares(uint32_t workers)
{
    uint32_t weights[share_max_workers];
    for (uint32_t i = 0; i < workers; i++)
        weights[i] = std::max<uint32_t>(1, static_cast<uint32_t>(current->shares[i] * 65536.0 + 0.5));
    deal(weights, workers);
}

} // namespace

line_share_table line_shares{1, equal_owners};

void line_shares_reset(uint32_t workers)
{
    workers = std::max<uint32_t>(workers, 1);
    for (uint32_t y = 0; y < share_table_lines; y++)
        equal_owners[y] = static_cast<uint16_t>(y % workers);
    line_shares.workers = workers;
    line_shares.owner = equal_owners;
    equal_run = false;
    for (share_state& set : sets) {
        current = &set;
        set.banded_lines = 0;
        set.longest_mean = 0;
        if (workers > share_max_workers)
            continue;
        uint32_t weights[share_max_workers];
        for (uint32_t i = 0; i < workers; i++) {
            set.shares[i] = 1.0 / workers;
            weights[i] = 65536 / workers;
        }
        deal(weights, workers);
    }
    current = &sets[0];
    if (workers <= share_max_workers)
        line_shares.owner = current->owners;
}

void line_shares_use(share_set set)
{
    share_state* const next = &sets[set == share_set::picture ? 1 : 0];
    if (next == current)
        return;
    current = next;
    if (!equal_run && line_shares.workers <= share_max_workers)
        line_shares.owner = current->owners;
}

void line_shares_set(const double* weights, uint32_t workers)
{
    if (workers != line_shares.workers)
        line_shares_reset(workers);
    if (workers > share_max_workers)
        return;
    double sum = 0;
    for (uint32_t i = 0; i < workers; i++)
        sum += weights[i];
    for (uint32_t i = 0; i < workers; i++)
        current->shares[i] = weights[i] / sum;
    deal_shares(workers);
}

double line_share(uint32_t id)
{
    const uint32_t workers = line_shares.workers;
    if (id >= workers)
        return 0;
    return workers > share_max_workers ? 1.0 / workers : current->shares[id];
}

void line_shares_set_height(uint32_t lines)
{
    const uint32_t workers = line_shares.workers;
    if (lines == current->banded_lines)
        return;
    current->banded_lines = lines;
    if (workers <= share_max_workers)
        deal(current->dealt, workers);
}

void line_shares_equal_next_run()
{
    line_shares.owner = equal_owners;
    equal_run = true;
}

void line_shares_adapt(const int64_t* busy_ns, uint32_t workers)
{
    if (equal_run) {
        equal_run = false;
        if (workers <= share_max_workers)
            line_shares.owner = current->owners;
        return;
    }
    if (workers < 2 || workers > share_max_workers || workers != line_shares.workers)
        return;
    double mean = 0;
    for (uint32_t i = 0; i < workers; i++)
        mean += static_cast<double>(busy_ns[i]);
    mean /= workers;
    current->longest_mean = std::max(mean, current->longest_mean * 0.98);
    if (mean < shortest_run_ns || mean < current->longest_mean / 2)
        return;
    // Lines per nanosecond each worker drew at; the shares move towards them.
    double speed[share_max_workers], speed_sum = 0;
    for (uint32_t i = 0; i < workers; i++) {
        speed[i] = current->shares[i] / std::max(static_cast<double>(busy_ns[i]), 1e3);
        speed_sum += speed[i];
    }
    const double gain = 0.5 * std::min(1.0, mean / telling_run_ns);
    // A share changes by at most a third at a run (one worker's bad run, one
    // that lost its processor for a while, moves the others' little), and no
    // worker gets fewer than a quarter or more than three times an equal share.
    const double lowest = 0.25 / workers, highest = 3.0 / workers;
    double sum = 0;
    for (uint32_t i = 0; i < workers; i++) {
        const double moved_to = current->shares[i] + gain * (speed[i] / speed_sum - current->shares[i]);
        const double was = current->shares[i];
        current->shares[i] = std::clamp(std::clamp(moved_to, was * 2 / 3, was * 4 / 3), lowest, highest);
        sum += current->shares[i];
    }
    bool moved = false;
    for (uint32_t i = 0; i < workers; i++) {
        current->shares[i] /= sum;
        // Deal again once a share has moved by a fiftieth since the last deal.
        const double was = current->dealt[i] / 65536.0;
        moved = moved || std::abs(current->shares[i] - was) > was / 50;
    }
    if (moved)
        deal_shares(workers);
}
