// The worker pool: runs one task at a time on every worker at once, the calling
// thread acting as worker 0, and returns when all have finished it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Parallel {
public:
    // Starts count - 1 pool threads; each first calls init with its id (1..count-1),
    // then init(0) runs on the calling thread; returns once every init has run.
    // Count 0 or 1 starts no thread.
    Parallel(uint32_t count, std::function<void(uint32_t)> init);
    ~Parallel();
    Parallel(const Parallel&) = delete;
    Parallel& operator=(const Parallel&) = delete;

    // Runs the task once on every worker; an exception the task raises on any
    // worker is raised again here once all have finished. Throws std::runtime_error
    // ("Workers are exiting and no longer accept work") once destruction has begun.
    void run(std::function<void()> task);

    uint32_t count() const { return static_cast<uint32_t>(threads.size()) + 1; }

    // After run(): the time each worker (0..count-1) spent at the task, in
    // nanoseconds, not counting its waits in meet().
    const int64_t* busy_times() const { return busy_ns.data(); }

    // Inside a task: returns once every worker of the run has called it (each
    // worker must make the same calls). Once a task has raised on any worker,
    // it returns at once for the rest of the run, so that no worker waits for
    // one that has left.
    void meet();

    // Begins destruction: waits for the current run, stops accepting work and
    // joins the pool threads. The destructor calls it; calling it twice is harmless.
    void shutdown();

private:
    void thread_main(uint32_t id);
    // Spins until a run after last_run is posted, shutdown begins, or it is time
    // to sleep; returns the posted run number.
    uint64_t look_for_run(uint64_t last_run);

    std::function<void()> task;
    std::function<void(uint32_t)> init;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable work_done;
    std::atomic<uint32_t> busy{0};
    std::atomic<bool> accepting{true};
    uint64_t run_number = 0;
    std::atomic<uint64_t> posted_runs{0}; // run_number, readable without the mutex (workers look at it before sleeping)
    std::atomic<bool> run_active{false};  // a run is under way (workers that are done keep looking for the next)
    size_t initialised = 0; // pool threads that have run init (guarded by the mutex)
    std::exception_ptr task_failure; // first exception a pool thread's task raised in this run
    std::vector<int64_t> busy_ns;    // per worker, written by it before it counts itself done
    // Runs the task on this worker, noting its busy time; returns what it raised.
    std::exception_ptr run_task(uint32_t id);

    // meet(): arrivals of the current meeting, the meeting number, and whether the run was abandoned.
    std::atomic<uint32_t> meet_arrived{0};
    std::atomic<uint32_t> meet_number{0};
    std::atomic<bool> meet_abandoned{false};
    void abandon_meetings();
    void wait_for_meeting(uint32_t number);
};

// Number of workers of the current pool, calling thread included (1 without a pool).
extern std::atomic<uint32_t> worker_count;

// Pool management for core control.
// Creates the pool for `count` workers (0: one per hardware thread), destroying any previous one.
void workers_create(uint32_t count, std::function<void(uint32_t)> init);
void workers_destroy();
bool workers_exist();
// Runs fn on every worker of the current pool (on the calling thread alone when there is none).
void workers_run(void (*fn)());
// Inside a run: waits until every worker of the current pool has reached this point (nothing without a pool).
void workers_meet();
