/*
 * Gives fuzz targets one reusable host: guarded RDRAM and hidden bits, registers, a header, an
 * empty screen and a message sink that turns fatal messages into exceptions. The constructor maps
 * the memory once and hands its addresses to the plugin; start resets the state and opens the
 * core, stop closes it. To compare two runs, keep_memory copies the pages written by the first,
 * and kept_memory_differs checks them after the second has run. Both find written pages through
 * /proc/self/pagemap. A scratch directory can be made the working directory for traces and is
 * deleted at exit.
 */
#include "fuzz_host.h"

#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/gfx_info.h"
#include "plugin/host_services.h"
#include "plugin/messages.h"
#include "rdp/intake.h"
#include "screen/screen_interface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::mutex counts_mutex;
// Never destroyed: the exit handler that prints it may run after static destructors.
std::map<std::string, unsigned long>& fatal_counts()
{
    static auto* counts = new std::map<std::string, unsigned long>;
    return *counts;
}

void print_counts()
{
    std::lock_guard<std::mutex> lock(counts_mutex);
    for (const auto& [text, n] : fatal_counts())
        std::fprintf(stderr, "fatal message reached %lu times: %s\n", n, text.c_str());
}

// Counts the message, then throws instead of returning, so the code that reported it does not run
// on and the process survives for further inputs.
[[noreturn]] void fuzz_error(const char* text)
{
    {
        std::lock_guard<std::mutex> lock(counts_mutex);
        fatal_counts()[text]++;
    }
    throw fuzz_fatal{text};
}
void fuzz_warning(const char*) {}
void fuzz_debug(const char*) {}
const message_sink fuzz_sink = {fuzz_error, fuzz_warning, fuzz_debug};

void open_none() {}
void present_none() {}
void upload_none(const uint32_t*, int32_t, int32_t, int32_t, int32_t) {}
void set_fullscreen_none(bool) {}
bool get_fullscreen_none() { return false; }
void close_none() {}
const screen_interface null_screen = {open_none, present_none, upload_none, set_fullscreen_none,
                                      get_fullscreen_none, close_none};

void count_interrupt() {}

[[noreturn]] void setup_failed(const char* what)
{
    std::perror(what);
    std::abort();
}

// 64 KiB on each side, a whole number of pages, so the address reserve_guarded returns stays
// page-aligned as MAP_FIXED and madvise require. An access up to that far outside the buffer
// faults instead of reaching another mapping.
constexpr size_t guard_bytes = 0x10000;

// Reserves bytes of address space between two inaccessible guard areas.
uint8_t* reserve_guarded(size_t bytes)
{
    void* p = mmap(nullptr, bytes + 2 * guard_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        setup_failed("fuzz_host: reserving address space");
    return static_cast<uint8_t*>(p) + guard_bytes;
}

// Zero-filled memory; dropping its pages zeroes them again.
uint8_t* map_zeroed(size_t bytes)
{
    uint8_t* p = reserve_guarded(bytes);
    // MAP_FIXED replaces only the middle of the reservation; the guard areas on both sides stay
    // inaccessible.
    if (mmap(p, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        setup_failed("fuzz_host: mapping RDRAM");
    // A huge page would also make one written byte count as 512 written pages of 4 KiB.
    madvise(p, bytes, MADV_NOHUGEPAGE); // a touched byte must not cost a 2 MiB page
    return p;
}

// A private copy of a memory file holding `value` in every byte; dropping its
// pages brings the file's contents back.
uint8_t* map_filled(size_t bytes, uint8_t value)
{
    int fd = memfd_create("quarnel-fuzz-hidden-bits", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        setup_failed("fuzz_host: hidden-bit template");
    void* shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (shared == MAP_FAILED)
        setup_failed("fuzz_host: filling the hidden-bit template");
    // Written through the shared mapping so that the bytes land in the file itself; the private
    // mapping below then starts from them.
    std::memset(shared, value, bytes);
    munmap(shared, bytes);
    uint8_t* p = reserve_guarded(bytes);
    if (mmap(p, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)
        setup_failed("fuzz_host: mapping the hidden bits");
    // The mapping keeps the memory file alive without its descriptor.
    close(fd);
    return p;
}

// Discards the private copies of written pages, so the next access sees the start contents again.
// Unlike a memset over the whole buffer, this does not touch every page.
void drop_pages(uint8_t* p, size_t bytes)
{
    if (madvise(p, bytes, MADV_DONTNEED) != 0)
        setup_failed("fuzz_host: resetting memory");
}

// The plugin's host services, except that the hidden-bit buffer is the fuzz
// host's reusable one instead of a fresh 8 MiB allocation per start.
uint8_t* hidden_bits = nullptr;
// While false, the services report no buffer and size 0, although the mapping itself stays in
// place for the next start.
bool hidden_open = false;

void fuzz_services_init()
{
    drop_pages(hidden_bits, fuzz_host::rdram_bytes);
    hidden_open = true;
}
uint8_t* fuzz_hidden_base() { return hidden_open ? hidden_bits : nullptr; }
uint32_t fuzz_rdram_size() { return hidden_open ? fuzz_host::rdram_bytes : 0; }
void fuzz_services_close() { hidden_open = false; }

} // namespace

// Copies the plugin's own table once and replaces the four entries that deal with the hidden-bit
// buffer; the other entries stay the plugin's.
const host_services& fuzz_host_services()
{
    static const host_services table = [] {
        host_services s = plugin_host_services();
        s.services_init = fuzz_services_init;
        s.rdram_hidden_base = fuzz_hidden_base;
        s.rdram_size = fuzz_rdram_size;
        s.services_close = fuzz_services_close;
        return s;
    }();
    return table;
}

void fuzz_install_message_hook()
{
    // The flag makes repeated calls harmless: a second atexit registration would print the counts
    // twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    msg_set_sink(&fuzz_sink);
    std::atexit(print_counts);
}

fuzz_host& fuzz_host::instance()
{
    static fuzz_host host;
    return host;
}

fuzz_host::fuzz_host()
{
    rdram = std::span<uint32_t>(reinterpret_cast<uint32_t*>(map_zeroed(rdram_bytes)), rdram_bytes / 4);
    // 3 is the start value that kept_memory_differs and check_memory_comparison also assume; all
    // three must change together.
    hidden_bits = map_filled(rdram_bytes, 3);
    pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        setup_failed("fuzz_host: opening /proc/self/pagemap");
    std::memset(dmem, 0, sizeof dmem);
    std::memset(header, 0, sizeof header);
    std::memcpy(header + 32, "QUARNEL FUZZ", 12);
    mi_intr = 0;
    std::memset(dpc, 0, sizeof dpc);
    std::memset(vi, 0, sizeof vi);
    GFX_INFO info{};
    info.HEADER = header;
    info.RDRAM = reinterpret_cast<unsigned char*>(rdram.data());
    info.DMEM = reinterpret_cast<unsigned char*>(dmem);
    info.MI_INTR_REG = &mi_intr;
    // The order of this list decides which register each element of dpc stands for: dpc[0] is the
    // start, dpc[3] the status. The vi list below works the same way.
    unsigned int** d[8] = {&info.DPC_START_REG, &info.DPC_END_REG, &info.DPC_CURRENT_REG, &info.DPC_STATUS_REG,
                           &info.DPC_CLOCK_REG, &info.DPC_BUFBUSY_REG, &info.DPC_PIPEBUSY_REG, &info.DPC_TMEM_REG};
    for (int i = 0; i < 8; i++)
        *d[i] = &dpc[i];
    unsigned int** v[14] = {&info.VI_STATUS_REG, &info.VI_ORIGIN_REG, &info.VI_WIDTH_REG, &info.VI_INTR_REG,
                            &info.VI_V_CURRENT_LINE_REG, &info.VI_TIMING_REG, &info.VI_V_SYNC_REG,
                            &info.VI_H_SYNC_REG, &info.VI_LEAP_REG, &info.VI_H_START_REG, &info.VI_V_START_REG,
                            &info.VI_V_BURST_REG, &info.VI_X_SCALE_REG, &info.VI_Y_SCALE_REG};
    for (int i = 0; i < 14; i++)
        *v[i] = &vi[i];
    info.CheckInterrupts = count_interrupt;
    // The plugin now holds pointers into this object, so the host must stay at its address;
    // instance() keeps it in a static.
    plugin_gfx_info() = info;
}

// Puts RDRAM, DMEM and the registers back to zero before the core opens, so a run does not depend
// on the one before. The hidden bits are not reset here but in fuzz_services_init, which reaches
// the core through the services table.
void fuzz_host::start(const core_config& config)
{
    drop_pages(reinterpret_cast<uint8_t*>(rdram.data()), rdram_bytes);
    std::memset(dmem, 0, sizeof dmem);
    mi_intr = 0;
    std::memset(dpc, 0, sizeof dpc);
    std::memset(vi, 0, sizeof vi);
    core_init(config, &fuzz_host_services(), &null_screen);
}

void fuzz_host::stop()
{
    core_close();
    rdp_intake_reset();
}

// /proc/self/pagemap: one 64-bit entry per page; bit 63 present, bit 61 a
// file page (or shared anonymous), bit 56 mapped by this process alone. A page
// of the zero-filled RDRAM that was only read maps the shared zero page (not
// exclusive); one of the hidden bits that was only read maps the template
// file's page (a file page). A written page is a private anonymous copy.
template <class F>
void fuzz_host::for_each_written_page(const uint8_t* base, size_t bytes, bool anonymous, F&& fn)
{
    constexpr size_t page = 4096;
    const size_t pages = bytes / page;
    entries.resize(pages);
    // Entries are 8 bytes, indexed by virtual page number: an address of 0x7000 is page 7, so its
    // entry lies at offset 56.
    const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(base) / page * 8);
    if (pread(pagemap, entries.data(), pages * 8, at) != static_cast<ssize_t>(pages * 8))
        setup_failed("fuzz_host: reading /proc/self/pagemap");
    for (size_t i = 0; i < pages; i++) {
        const uint64_t e = entries[i];
        const bool present = e >> 63, file = (e >> 61) & 1, exclusive = (e >> 56) & 1;
        // Written does not mean changed: a page that was given its old value is reported too, so
        // callers must still compare the bytes. Pass anonymous as true for RDRAM, where only the
        // exclusive bit tells a written page from the shared zero page.
        if (present && !file && (!anonymous || exclusive))
            fn(static_cast<uint32_t>(i));
    }
}

// Must run before the next start, which drops the pages. Only written pages are copied, each with
// its index and the buffer it belongs to.
void fuzz_host::keep_memory()
{
    kept.clear();
    auto keep = [this](const uint8_t* base, bool hidden) {
        return [this, base, hidden](uint32_t i) {
            kept.emplace_back();
            kept.back().index = i;
            kept.back().hidden = hidden;
            std::memcpy(kept.back().bytes, base + size_t(i) * 4096, 4096);
        };
    };
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(rdram.data());
    for_each_written_page(ram, rdram_bytes, true, keep(ram, false));
    for_each_written_page(hidden_bits, rdram_bytes, false, keep(hidden_bits, true));
}

// Returns the name of the first buffer found to differ, or null when both runs left the same
// contents.
const char* fuzz_host::kept_memory_differs()
{
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(rdram.data());
    static const std::vector<uint8_t> zeros(4096, 0), threes(4096, 3);
    // Pages written by one run only must hold the start contents in the other.
    std::vector<uint8_t> written_now[2] = {std::vector<uint8_t>(rdram_bytes / 4096),
                                          std::vector<uint8_t>(rdram_bytes / 4096)};
    for_each_written_page(ram, rdram_bytes, true, [&](uint32_t i) { written_now[0][i] = 1; });
    for_each_written_page(hidden_bits, rdram_bytes, false, [&](uint32_t i) { written_now[1][i] = 1; });
    const char* names[2] = {"RDRAM", "the hidden bits"};
    const uint8_t* bases[2] = {ram, hidden_bits};
    const uint8_t* start[2] = {zeros.data(), threes.data()};
    for (const kept_page& k : kept) {
        // Clearing the mark leaves only the pages that this run alone wrote, for the second pass.
        // A kept page that this run did not write needs no special case: it reads as the start
        // contents, so a kept 5 against an untouched 0 differs.
        written_now[k.hidden][k.index] = 0;
        if (std::memcmp(k.bytes, bases[k.hidden] + size_t(k.index) * 4096, 4096) != 0)
            return names[k.hidden];
    }
    for (int h = 0; h < 2; h++)
        for (uint32_t i = 0; i < rdram_bytes / 4096; i++)
            if (written_now[h][i] && std::memcmp(start[h], bases[h] + size_t(i) * 4096, 4096) != 0)
                return names[h];
    return nullptr;
}

// Tests the page comparison itself with pairs of runs whose outcome is known, on both buffers, and
// aborts if a verdict is wrong. It starts and stops the core, so it must not be called during a
// run.
void fuzz_host::check_memory_comparison()
{
    struct step {
        int first, second; // byte written by each run, -1 none, -2 only read
        bool differs;
    };
    // The case {0, -1} writes the start value over itself: the page becomes a private copy but is
    // equal, so no difference may be reported.
    static const step steps[] = {{5, 5, false}, {5, 6, true}, {5, -1, true}, {-1, 7, true},
                                 {0, -1, false}, {-2, -2, false}, {-2, 4, true}};
    core_config config{};
    config.num_workers = 1;
    for (int hidden = 0; hidden < 2; hidden++)
        for (const step& s : steps) {
            auto touch = [&](int value, size_t offset) {
                uint8_t* base = hidden ? hidden_bits : reinterpret_cast<uint8_t*>(rdram.data());
                const uint8_t start = hidden ? 3 : 0;
                if (value == -2) {
                    // volatile keeps the compiler from removing a read whose value is unused; the
                    // read is what maps the page.
                    volatile uint8_t read = base[offset];
                    (void)read;
                } else if (value >= 0) {
                    // Values count from the start contents, so 5 is stored as 5 in RDRAM and as 8
                    // in the hidden bits, and 0 leaves either unchanged.
                    base[offset] = static_cast<uint8_t>(value + start);
                }
            };
            start(config);
            touch(s.first, 0x123456);
            // In the read-only case the runs also read different pages, page 5 here and page 9 in
            // the second run, which must not count as a difference.
            touch(s.first == -2 ? -2 : -1, 0x5000);
            keep_memory();
            stop();
            start(config);
            touch(s.second, 0x123456);
            touch(s.second == -2 ? -2 : -1, 0x9000);
            const bool differs = kept_memory_differs() != nullptr;
            stop();
            if (differs != s.differs) {
                std::fprintf(stderr, "fuzz_host: comparing the memory of two runs through /proc/self/pagemap %s "
                                     "(%s, bytes %d and %d)\n",
                             s.differs ? "misses a difference" : "reports a false difference",
                             hidden ? "hidden bits" : "RDRAM", s.first, s.second);
                std::abort();
            }
        }
}

// Creates the scratch directory on first use, then changes the working directory of the whole
// process. Each call needs a leave_trace_directory after it, which returns through the descriptor
// in home and closes it.
void fuzz_host::enter_trace_directory()
{
    if (scratch.empty()) {
        char pattern[] = "/tmp/quarnel-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            setup_failed("fuzz_host: scratch directory");
        scratch = pattern;
        // Registered after the host was constructed, so it runs before the host's destructor,
        // while scratch still exists.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(instance().scratch, ec);
        });
    }
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0 || chdir(scratch.c_str()) != 0)
        setup_failed("fuzz_host: entering the scratch directory");
}

void fuzz_host::leave_trace_directory()
{
    if (fchdir(home) != 0)
        setup_failed("fuzz_host: leaving the scratch directory");
    close(home);
    home = -1;
}

// Empties the scratch directory of .dpt files but keeps the directory for later use. Errors are
// ignored, and nothing happens if it was never created.
void fuzz_host::remove_traces()
{
    if (scratch.empty())
        return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ec))
        if (entry.path().extension() == ".dpt")
            std::filesystem::remove(entry.path(), ec);
}
