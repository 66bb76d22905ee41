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
    if (mmap(p, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        setup_failed("fuzz_host: mapping RDRAM");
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
    std::memset(shared, value, bytes);
    munmap(shared, bytes);
    uint8_t* p = reserve_guarded(bytes);
    if (mmap(p, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)
        setup_failed("fuzz_host: mapping the hidden bits");
    close(fd);
    return p;
}

void drop_pages(uint8_t* p, size_t bytes)
{
    if (madvise(p, bytes, MADV_DONTNEED) != 0)
        setup_failed("fuzz_host: resetting memory");
}

// The plugin's host services, except that the hidden-bit buffer is the fuzz
// host's reusable one instead of a fresh 8 MiB allocation per start.
uint8_t* hidden_bits = nullptr;
bool hidden_open = false;

void fuzz_services_init()
{
    drop_pages(hidden_bits, fuzz_host::rdram_bytes);
    hidden_open = true;
}
uint8_t* fuzz_hidden_base() { return hidden_open ? hidden_bits : nullptr; }
uint32_t fuzz_rdram_size() { return hidden_open ? fuzz_host::rdram_bytes : 0; }
void fuzz_services_close() { hidden_open = false; }

const host_services& fuzz_services()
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

} // namespace

void fuzz_install_message_hook()
{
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
    hidden_bits = map_filled(rdram_bytes, 3);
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
    plugin_gfx_info() = info;
}

void fuzz_host::start(const core_config& config)
{
    drop_pages(reinterpret_cast<uint8_t*>(rdram.data()), rdram_bytes);
    std::memset(dmem, 0, sizeof dmem);
    mi_intr = 0;
    std::memset(dpc, 0, sizeof dpc);
    std::memset(vi, 0, sizeof vi);
    core_init(config, &fuzz_services(), &null_screen);
}

void fuzz_host::stop()
{
    core_close();
    rdp_intake_reset();
}

void fuzz_host::enter_trace_directory()
{
    if (scratch.empty()) {
        char pattern[] = "/tmp/quarnel-fuzz-XXXXXX";
        if (!mkdtemp(pattern))
            setup_failed("fuzz_host: scratch directory");
        scratch = pattern;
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

void fuzz_host::remove_traces()
{
    if (scratch.empty())
        return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ec))
        if (entry.path().extension() == ".dpt")
            std::filesystem::remove(entry.path(), ec);
}
