#include "core/parallel.h"

#include "core/line_shares.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

std::atomic<uint32_t> worker_count{1};

namespace {

// How long a worker or the caller looks for what it waits for before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(100);
// How long a worker that is done looks for the next run while the current one
// is still under way: a run whose last worker is that late (one that lost its
// processor on a busy machine) is not worth the processor time.
constexpr auto active_spin_time = std::chrono::microseconds(1000);

// Time this thread has waited in meet() (nanoseconds, counted over its life).
thread_local int64_t meet_wait_ns = 0;

inline int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins while waiting() holds, for at most spin_time.
template <typename F>
inline void spin_while(F&& waiting)
{
    const auto deadline = std::chrono::steady_clock::now() + spin_time;
    for (uint32_t i = 1; waiting(); i++) {
        spin_pause();
        if ((i & 15) == 0 && std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

} // namespace

Parallel::Parallel(uint32_t count, std::function<void(uint32_t)> init_fn)
    : init(std::move(init_fn)), busy_ns(std::max<uint32_t>(count, 1), 0)
{
    for (uint32_t id = 1; id < count; id++)
        threads.emplace_back(&Parallel::thread_main, this, id);
    init(0);
    // Every worker is set up once the pool exists (what init did is visible here).
    std::unique_lock<std::mutex> lock(mutex);
    work_done.wait(lock, [this] { return initialised == threads.size(); });
}

Parallel::~Parallel() { shutdown(); }

void Parallel::shutdown()
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        work_done.wait(lock, [this] { return busy.load() == 0; });
        accepting = false;
    }
    work_ready.notify_all();
    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

uint64_t Parallel::look_for_run(uint64_t last_run)
{
    // Runs often follow each other closely (the batches of a frame, then the
    // picture's lines): a worker that is done looks for the next run without
    // sleeping while the others are still at the current one (for at most
    // active_spin_time) and for spin_time after it ended, so that the next run
    // finds it awake.
    const auto start = std::chrono::steady_clock::now();
    const auto latest = start + active_spin_time;
    auto deadline = start + spin_time;
    for (uint32_t i = 1;; i++) {
        const uint64_t posted = posted_runs.load(std::memory_order_acquire);
        if (posted != last_run || !accepting.load(std::memory_order_relaxed))
            return posted;
        if ((i & 15) != 0) {
            spin_pause();
        } else {
            // Now and then give the processor to another thread that is ready:
            // on a busy machine it may be a worker still at the current run.
            if ((i & 63) == 0)
                std::this_thread::yield();
            const auto now = std::chrono::steady_clock::now();
            if (run_active.load(std::memory_order_relaxed) && now < latest)
                deadline = now + spin_time;
            else if (now >= deadline)
                return posted;
        }
    }
}

void Parallel::thread_main(uint32_t id)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        init(id);
        initialised++;
    }
    work_done.notify_all();
    uint64_t last_run = 0; // the run number at construction: a run posted before now is not lost
    for (;;) {
        uint64_t posted = look_for_run(last_run);
        if (posted == last_run && accepting.load()) {
            std::unique_lock<std::mutex> lock(mutex);
            work_ready.wait(lock, [&] { return !accepting.load() || run_number != last_run; });
            posted = run_number;
        }
        if (!accepting.load())
            break;
        // The task was set before the run was posted, and stays until every worker is done with it.
        last_run = posted;
        const std::exception_ptr failure = run_task(id);
        if (failure) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!task_failure)
                task_failure = failure;
        }
        if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The last one done: the caller may be asleep waiting for it.
            std::lock_guard<std::mutex> lock(mutex);
            work_done.notify_all();
        }
    }
}

std::exception_ptr Parallel::run_task(uint32_t id)
{
    const int64_t start = now_ns(), waited = meet_wait_ns;
    std::exception_ptr failure;
    try {
        task();
    } catch (...) {
        failure = std::current_exception();
        abandon_meetings();
    }
    busy_ns[id] = now_ns() - start - (meet_wait_ns - waited);
    return failure;
}

void Parallel::run(std::function<void()> new_task)
{
    if (!accepting.load())
        throw std::runtime_error("Workers are exiting and no longer accept work");
    {
        std::lock_guard<std::mutex> lock(mutex);
        task = std::move(new_task);
        busy = static_cast<uint32_t>(threads.size());
        meet_arrived.store(0, std::memory_order_relaxed);
        meet_abandoned.store(false, std::memory_order_relaxed);
        run_active.store(true, std::memory_order_relaxed);
        run_number++;
        posted_runs.store(run_number, std::memory_order_release);
    }
    work_ready.notify_all();
    std::exception_ptr failure = run_task(0);
    // The caller has nothing else to do until the others are done.
    spin_while([this] { return busy.load(std::memory_order_acquire) != 0; });
    std::unique_lock<std::mutex> lock(mutex);
    work_done.wait(lock, [this] { return busy.load() == 0; });
    run_active.store(false, std::memory_order_relaxed);
    // A task that threw on any worker throws on the caller once every worker is done.
    if (!failure)
        failure = task_failure;
    task_failure = nullptr;
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

void Parallel::meet()
{
    if (threads.empty())
        return;
    const uint32_t number = meet_number.load(std::memory_order_acquire);
    if (meet_abandoned.load(std::memory_order_acquire))
        return;
    if (meet_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == count()) {
        meet_arrived.store(0, std::memory_order_relaxed);
        meet_number.fetch_add(1, std::memory_order_acq_rel);
        meet_number.notify_all();
        return;
    }
    const int64_t start = now_ns();
    wait_for_meeting(number);
    meet_wait_ns += now_ns() - start;
}

void Parallel::wait_for_meeting(uint32_t number)
{
    // A meeting is usually short: spin a little before sleeping.
    for (int i = 0; i < 4000; i++) {
        if (meet_number.load(std::memory_order_acquire) != number)
            return;
        if ((i & 63) == 63)
            std::this_thread::yield();
    }
    while (meet_number.load(std::memory_order_acquire) == number) {
        if (meet_abandoned.load(std::memory_order_acquire))
            return;
        meet_number.wait(number, std::memory_order_acquire);
    }
}

void Parallel::abandon_meetings()
{
    meet_abandoned.store(true, std::memory_order_release);
    meet_number.fetch_add(1, std::memory_order_acq_rel);
    meet_number.notify_all();
}

namespace {
std::unique_ptr<Parallel> pool;
}

void workers_create(uint32_t count, std::function<void(uint32_t)> init)
{
    if (count == 0) {
        count = std::thread::hardware_concurrency();
        if (count == 0)
            count = 1;
    }
    pool.reset();
    pool = std::make_unique<Parallel>(count, std::move(init));
    worker_count = count;
    line_shares_reset(count);
}

void workers_destroy()
{
    pool.reset();
    worker_count = 1;
    line_shares_reset(1);
}

bool workers_exist() { return pool != nullptr; }

void workers_meet()
{
    if (pool)
        pool->meet();
}

void workers_run(void (*fn)())
{
    if (pool) {
        pool->run(fn);
        line_shares_adapt(pool->busy_times(), pool->count());
    } else {
        fn();
    }
}
