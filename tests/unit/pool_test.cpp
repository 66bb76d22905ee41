// The worker pool: ids per run, runs posted before the threads wait, shutdown.
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// The init callback runs on the thread that later runs the tasks, so the id stored here tells a
// task which worker it is on. A thread that no init callback has reached still shows 99, an id no
// pool here hands out.
thread_local uint32_t test_worker_id = 99;
}

TEST(Pool, CountOneRunsOnCallingThreadOnly)
{
    std::vector<uint32_t> inits;
    Parallel p(1, [&](uint32_t id) { inits.push_back(id); });
    EXPECT_EQ(inits, std::vector<uint32_t>{0});
    std::thread::id runner;
    int runs = 0;
    p.run([&] {
        runs++;
        runner = std::this_thread::get_id();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(runner, std::this_thread::get_id());
}

TEST(Pool, EveryWorkerRunsEachTaskOnceWithItsId)
{
    Parallel p(4, [](uint32_t id) { test_worker_id = id; });
    for (int round = 0; round < 50; round++) {
        std::mutex m;
        // A multiset keeps duplicates, so a worker that ran the task twice, or two workers with
        // the same id, would break the comparison with 0, 1, 2, 3.
        std::multiset<uint32_t> ids;
        p.run([&] {
            std::lock_guard<std::mutex> lock(m);
            ids.insert(test_worker_id);
        });
        EXPECT_EQ(ids, (std::multiset<uint32_t>{0, 1, 2, 3})) << "round " << round;
    }
}

// Workers done early look for the next run while a slower one is still at the
// current run, and sleep after a longer pause: either way every worker runs
// every task once, in order, and sees that task's own data.
TEST(Pool, BackToBackRunsOfUnevenLengthRunOnceOnEveryWorkerInOrder)
{
    constexpr uint32_t workers = 4;
    constexpr int rounds = 200;
    Parallel p(workers, [](uint32_t id) { test_worker_id = id; });
    std::vector<std::vector<int>> seen(workers);
    for (int round = 0; round < rounds; round++) {
        // Each worker appends to its own vector only, so no lock is needed; the caller reads the
        // vectors once the last run has returned. The round is captured by value and so belongs to
        // this one task.
        p.run([&seen, round] {
            const uint32_t id = test_worker_id;
            if (id == uint32_t(round) % workers) {
                // The slow worker of this run.
                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            seen[id].push_back(round);
        });
        if (round % 50 == 49)
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // long enough for the workers to sleep
    }
    std::vector<int> all(rounds);
    for (int i = 0; i < rounds; i++)
        all[i] = i;
    for (uint32_t id = 0; id < workers; id++)
        EXPECT_EQ(seen[id], all) << "worker " << id;
}

TEST(Pool, RunRightAfterConstructionIsNotLost)
{
    for (int i = 0; i < 20; i++) {
        std::atomic<int> runs{0};
        Parallel p(8, [](uint32_t) {});
        p.run([&] { runs++; });
        EXPECT_EQ(runs.load(), 8);
    }
}

TEST(Pool, DestroyWithoutRunsRunsNothing)
{
    std::atomic<int> inits{0};
    {
        // The counter is read after the pool has gone out of scope, so all six init callbacks must
        // have finished by then although no run waited for them.
        Parallel p(6, [&](uint32_t) { inits++; });
    }
    EXPECT_EQ(inits.load(), 6);
}

TEST(Pool, RefusesWorkOnceShuttingDown)
{
    Parallel p(3, [](uint32_t) {});
    p.run([] {});
    p.shutdown();
    // The message is checked as well as the type, so the exception is caught by hand; FAIL stops a
    // run that returns normally from passing.
    try {
        p.run([] {});
        FAIL() << "run was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Workers are exiting and no longer accept work");
    }
}

TEST(Pool, ManagedPoolSetsWorkerCount)
{
    workers_create(3, [](uint32_t id) { test_worker_id = id; });
    EXPECT_EQ(worker_count.load(), 3u);
    EXPECT_TRUE(workers_exist());
    static std::atomic<int> runs;
    runs = 0;
    workers_run([] { runs++; });
    EXPECT_EQ(runs.load(), 3);
    workers_destroy();
    EXPECT_FALSE(workers_exist());
    EXPECT_EQ(worker_count.load(), 1u);
}

TEST(Pool, CountZeroMeansOnePerHardwareThread)
{
    workers_create(0, [](uint32_t) {});
    // hardware_concurrency may return 0 when the number is unknown, and one worker is expected
    // then.
    uint32_t expected = std::thread::hardware_concurrency();
    EXPECT_EQ(worker_count.load(), expected == 0 ? 1u : expected);
    workers_destroy();
}

TEST(Pool, ExceptionOnAPoolThreadReachesTheCaller)
{
    Parallel p(4, [](uint32_t id) { test_worker_id = id; });
    std::atomic<int> finished{0};
    // Worker 2 throws before it counts and the other three still finish, hence 3. Reading the
    // count straight after the throw relies on run waiting for every worker before it passes the
    // exception on.
    EXPECT_THROW(p.run([&] {
        if (test_worker_id == 2)
            throw std::logic_error("worker 2 failed");
        finished++;
    }),
                 std::logic_error);
    EXPECT_EQ(finished.load(), 3);
    // The pool keeps working afterwards.
    std::atomic<int> runs{0};
    p.run([&] { runs++; });
    EXPECT_EQ(runs.load(), 4);
}
