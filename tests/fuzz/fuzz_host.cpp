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
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex counts_mutex;
std::map<std::string, unsigned long>& fatal_counts()
{
    static std::map<std::string, unsigned long> counts;
    return counts;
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

fuzz_host::fuzz_host() : rdram(0x800000 / 4, 0)
{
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
    core_init(config, &plugin_host_services(), &null_screen);
}

void fuzz_host::stop()
{
    core_close();
    rdp_intake_reset();
}

void fuzz_host::clear_rdram(size_t bytes)
{
    if (bytes > rdram.size() * 4)
        bytes = rdram.size() * 4;
    std::memset(rdram.data(), 0, bytes);
}
