#include "core/parallel.h"

#include <chrono>
#include <memory>
#include <stdexcept>

std::atomic<uint32_t> worker_count{1};

namespace {

// How long a worker or the caller looks for what it waits for before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(100);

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

Parallel::Parallel(uint32_t count, std::function<void(uint32_t)> init_fn) : init(std::move(init_fn))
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

void Parallel::thread_main(uint32_t id)
{
    std::unique_lock<std::mutex> lock(mutex);
    init(id);
    initialised++;
    work_done.notify_all();
    uint64_t last_run = 0; // the run number at construction: a run posted before now is not lost
    for (;;) {
        // Runs often follow each other closely (a batch, then the picture's
        // lines): look for the next one a little before going to sleep.
        if (posted_runs.load(std::memory_order_acquire) == last_run && accepting.load()) {
            lock.unlock();
            spin_while([&] {
                return posted_runs.load(std::memory_order_acquire) == last_run &&
                       accepting.load(std::memory_order_relaxed);
            });
            lock.lock();
        }
        work_ready.wait(lock, [&] { return !accepting.load() || run_number != last_run; });
        if (!accepting.load())
            break;
        last_run = run_number;
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
            abandon_meetings();
        }
        lock.lock();
        if (failure && !task_failure)
            task_failure = failure;
        busy.fetch_sub(1);
        work_done.notify_all();
    }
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
        run_number++;
        posted_runs.store(run_number, std::memory_order_release);
    }
    work_ready.notify_all();
    std::exception_ptr failure;
    try {
        task();
    } catch (...) {
        failure = std::current_exception();
        abandon_meetings();
    }
    spin_while([this] { return busy.load(std::memory_order_acquire) != 0; });
    std::unique_lock<std::mutex> lock(mutex);
    work_done.wait(lock, [this] { return busy.load() == 0; });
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
}

void workers_destroy()
{
    pool.reset();
    worker_count = 1;
}

bool workers_exist() { return pool != nullptr; }

void workers_meet()
{
    if (pool)
        pool->meet();
}

void workers_run(void (*fn)())
{
    if (pool)
        pool->run(fn);
    else
        fn();
}
