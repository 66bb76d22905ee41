// Line shares: how the lines are dealt out and how the shares follow the
// speed the workers show.
#include "core/line_shares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Puts back equal shares for one worker, as every other test expects them.
struct LineShares : ::testing::Test {
    ~LineShares() override
    {
        line_shares_use(share_set::drawing);
        line_shares_reset(1);
    }
};

std::vector<uint32_t> lines_of_each(uint32_t workers, uint32_t lines)
{
    std::vector<uint32_t> count(workers);
    for (uint32_t y = 0; y < lines; y++)
        count[line_owner(static_cast<int32_t>(y), workers)]++;
    return count;
}

// The busy time of a run in which worker i draws its lines at speed[i] lines
// per microsecond, after a fixed time every worker spends on the primitives.
std::vector<int64_t> run_times(const std::vector<double>& speed, double fixed_us)
{
    const uint32_t workers = static_cast<uint32_t>(speed.size());
    const std::vector<uint32_t> count = lines_of_each(workers, 240);
    std::vector<int64_t> busy(workers);
    for (uint32_t i = 0; i < workers; i++)
        busy[i] = static_cast<int64_t>((fixed_us + 8.0 * count[i] / speed[i]) * 1e3);
    return busy;
}

TEST_F(LineShares, EqualSharesGiveEachWorkerTheLinesOfItsIdModuloTheCount)
{
    for (uint32_t workers : {1u, 2u, 3u, 7u, 8u, 64u, 65u}) {
        line_shares_reset(workers);
        for (int32_t y = 0; y < static_cast<int32_t>(share_table_lines); y++)
            ASSERT_EQ(line_owner(y, workers), static_cast<uint32_t>(y) % workers) << workers << " workers, line " << y;
    }
}

TEST_F(LineShares, EveryRunOfLinesIsDealtInProportionToTheShares)
{
    struct share_case {
        std::vector<double> weights;
    };
    const share_case cases[] = {{{1, 2}}, {{3, 1, 1}}, {{1, 1, 1, 1, 1, 0.6, 0.6, 0.6}}, {{0.25, 1, 3, 1, 0.5, 2, 1}}};
    for (const share_case& c : cases) {
        const uint32_t workers = static_cast<uint32_t>(c.weights.size());
        line_shares_set(c.weights.data(), workers);
        double sum = 0;
        for (double w : c.weights)
            sum += w;
        // Within any run of lines from the top each worker is at most a line and a half off its share.
        std::vector<uint32_t> count(workers);
        for (uint32_t y = 0; y < share_table_lines; y++) {
            count[line_owner(static_cast<int32_t>(y), workers)]++;
            for (uint32_t i = 0; i < workers; i++)
                ASSERT_LE(std::abs(count[i] - c.weights[i] / sum * (y + 1)), 1.5) << "worker " << i << ", line " << y;
        }
        for (uint32_t i = 0; i < workers; i++)
            EXPECT_NEAR(line_share(i), c.weights[i] / sum, 1e-9);
    }
}

TEST_F(LineShares, ThePictureIsCutIntoOneBandAWorkerFromTheTop)
{
    struct band_case {
        std::vector<double> weights;
        uint32_t height;
    };
    const band_case cases[] = {
        {{1, 1, 1, 1}, 240}, {{1, 3}, 101}, {{3, 1, 1, 0.5, 2, 1, 1}, 480}, {{1, 1, 1}, 3}, {{0.01, 1, 0.01}, 100},
    };
    for (const band_case& c : cases) {
        const uint32_t workers = static_cast<uint32_t>(c.weights.size());
        line_shares_set(c.weights.data(), workers);
        line_shares_set_height(c.height);
        double sum = 0;
        for (double w : c.weights)
            sum += w;
        uint32_t y = 0;
        for (uint32_t i = 0; i < workers; i++) {
            const uint32_t first = y;
            while (y < c.height && line_owner(static_cast<int32_t>(y), workers) == i)
                y++;
            const double want = std::max(1.0, c.weights[i] / sum * c.height);
            EXPECT_GE(y - first, 1u) << "worker " << i << " of " << workers << ", " << c.height << " lines";
            EXPECT_LE(std::abs((y - first) - want), 2.0) << "worker " << i << " of " << workers;
        }
        EXPECT_EQ(y, c.height) << workers << " workers: the bands are not in worker order";
        // Below the bands the lines are interleaved again.
        std::vector<uint32_t> beyond(workers);
        for (uint32_t line = c.height; line < share_table_lines; line++)
            beyond[line_owner(static_cast<int32_t>(line), workers)]++;
        for (uint32_t i = 0; i < workers; i++)
            EXPECT_NEAR(beyond[i], c.weights[i] / sum * (share_table_lines - c.height), 1.5) << "worker " << i;
    }
    // Fewer lines than workers: no bands; a run that shares equally has none either.
    line_shares_reset(4);
    line_shares_set_height(3);
    for (int32_t y = 0; y < 16; y++)
        EXPECT_EQ(line_owner(y, 4), static_cast<uint32_t>(y) % 4);
    line_shares_set_height(240);
    line_shares_equal_next_run();
    for (int32_t y = 0; y < 240; y++)
        ASSERT_EQ(line_owner(y, 4), static_cast<uint32_t>(y) % 4);
    const int64_t busy[] = {400000, 400000, 400000, 400000};
    line_shares_adapt(busy, 4);
    EXPECT_EQ(line_owner(0, 4), 0u);
    EXPECT_EQ(line_owner(1, 4), 0u);
    EXPECT_EQ(line_owner(239, 4), 3u);
}

TEST_F(LineShares, SharesFollowTheSpeedUntilTheWorkersFinishTogether)
{
    struct speed_case {
        std::vector<double> speed;
        double fixed_us;
    };
    const speed_case cases[] = {
        {{1, 1, 1, 1}, 20},
        {{1, 0.5}, 0},
        {{1, 1, 1, 1, 1, 0.6, 0.6, 0.6}, 100},
        {{0.6, 1, 1, 0.6, 1, 1, 1}, 300},
    };
    for (const speed_case& c : cases) {
        const uint32_t workers = static_cast<uint32_t>(c.speed.size());
        line_shares_reset(workers);
        std::vector<int64_t> busy;
        for (int run = 0; run < 40; run++) {
            busy = run_times(c.speed, c.fixed_us);
            line_shares_adapt(busy.data(), workers);
        }
        busy = run_times(c.speed, c.fixed_us);
        const auto [least, most] = std::minmax_element(busy.begin(), busy.end());
        EXPECT_LT(static_cast<double>(*most) / static_cast<double>(*least), 1.06) << workers << " workers";
        for (uint32_t i = 1; i < workers; i++) {
            if (c.speed[i] == c.speed[0]) {
                EXPECT_NEAR(line_share(i), line_share(0), 0.1 / workers) << "worker " << i;
            }
        }
    }
}

TEST_F(LineShares, ShortRunsAndEqualRunsChangeNoShare)
{
    line_shares_reset(2);
    const int64_t short_run[] = {49000, 2000};
    line_shares_adapt(short_run, 2);
    EXPECT_EQ(line_share(0), 0.5);
    // A run made with equal lines tells nothing about the shares; the one after it uses them again.
    const int64_t uneven_run[] = {400000, 200000};
    line_shares_equal_next_run();
    line_shares_adapt(uneven_run, 2);
    EXPECT_EQ(line_share(0), 0.5);
    line_shares_adapt(uneven_run, 2);
    EXPECT_LT(line_share(0), 0.5);
    const std::vector<uint32_t> count = lines_of_each(2, share_table_lines);
    EXPECT_LT(count[0], count[1]);
    line_shares_equal_next_run();
    EXPECT_EQ(lines_of_each(2, share_table_lines), (std::vector<uint32_t>{512, 512}));
    line_shares_adapt(uneven_run, 2);
    EXPECT_EQ(lines_of_each(2, share_table_lines), count);
}

TEST_F(LineShares, RunsFarShorterThanTheLongOnesChangeNoShare)
{
    line_shares_reset(2);
    const int64_t long_run[] = {2000000, 2000000};
    line_shares_adapt(long_run, 2);
    const int64_t short_uneven_run[] = {800000, 200000};
    line_shares_adapt(short_uneven_run, 2);
    EXPECT_EQ(line_share(0), 0.5);
    // As the long runs fade, shorter ones count again.
    for (int run = 0; run < 60; run++)
        line_shares_adapt(short_uneven_run, 2);
    EXPECT_LT(line_share(0), 0.4);
}

TEST_F(LineShares, AWorkerThatLostItsProcessorKeepsAQuarterShare)
{
    line_shares_reset(4);
    const int64_t stalled[] = {1000000, 1000000, 1000000, 100000000};
    for (int run = 0; run < 30; run++)
        line_shares_adapt(stalled, 4);
    EXPECT_NEAR(line_share(3), 0.25 / 4, 0.01);
    EXPECT_GT(lines_of_each(4, 240)[3], 10u);
}

TEST_F(LineShares, TheDrawingAndThePictureKeepSharesOfTheirOwn)
{
    line_shares_reset(2);
    line_shares_set_height(240);
    const int64_t drawing_run[] = {800000, 400000}, picture_run[] = {200000, 400000};
    for (int run = 0; run < 10; run++)
        line_shares_adapt(drawing_run, 2);
    const double drawing_share = line_share(0);
    const std::vector<uint32_t> drawing_lines = lines_of_each(2, 240);
    EXPECT_LT(drawing_share, 0.4);

    // The picture's set starts equal and follows its own runs alone.
    line_shares_use(share_set::picture);
    EXPECT_EQ(line_share(0), 0.5);
    line_shares_set_height(240);
    EXPECT_EQ(lines_of_each(2, 240), (std::vector<uint32_t>{120, 120}));
    for (int run = 0; run < 10; run++)
        line_shares_adapt(picture_run, 2);
    EXPECT_GT(line_share(0), 0.6);
    const std::vector<uint32_t> picture_lines = lines_of_each(2, 240);
    EXPECT_GT(picture_lines[0], picture_lines[1]);

    // Back to the drawing: its shares, bands and owners as they were.
    line_shares_use(share_set::drawing);
    EXPECT_EQ(line_share(0), drawing_share);
    EXPECT_EQ(lines_of_each(2, 240), drawing_lines);
    // An equal run stays equal across a change of set, then the set's own owners return.
    line_shares_equal_next_run();
    line_shares_use(share_set::picture);
    EXPECT_EQ(lines_of_each(2, 240), (std::vector<uint32_t>{120, 120}));
    line_shares_adapt(picture_run, 2);
    EXPECT_EQ(lines_of_each(2, 240), picture_lines);

    // A reset makes both equal again.
    line_shares_reset(2);
    EXPECT_EQ(line_share(0), 0.5);
    line_shares_use(share_set::picture);
    EXPECT_EQ(line_share(0), 0.5);
}

} // namespace
