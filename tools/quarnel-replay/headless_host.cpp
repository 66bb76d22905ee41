#include "tools/quarnel-replay/headless_host.h"

#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "plugin/messages.h"
#include "rdp/intake.h"
#include "screen/screen_interface.h"

namespace {

headless_host* active = nullptr;

void count_interrupt()
{
    if (active)
        active->interrupts++;
}

void screen_nothing() {}
void screen_upload(const uint32_t* picture, int32_t width, int32_t height, int32_t, int32_t)
{
    if (!active)
        return;
    active->uploads++;
    if (active->on_upload)
        active->on_upload(picture, width, height);
}
void screen_fullscreen(bool) {}
bool screen_is_fullscreen() { return false; }

const screen_interface headless_screen = {screen_nothing, screen_nothing, screen_upload,
                                          screen_fullscreen, screen_is_fullscreen, screen_nothing};

} // namespace

const screen_interface& headless_host::screen() { return headless_screen; }

headless_host::headless_host()
{
    if (active)
        msg_error("headless_host: only one host can exist at a time");
    active = this;
    previous = plugin_gfx_info();

    GFX_INFO info{};
    info.HEADER = header;
    info.RDRAM = reinterpret_cast<unsigned char*>(rdram.data());
    info.DMEM = reinterpret_cast<unsigned char*>(dmem);
    info.IMEM = reinterpret_cast<unsigned char*>(imem);
    info.MI_INTR_REG = &mi_intr;
    info.DPC_START_REG = &dpc[0];
    info.DPC_END_REG = &dpc[1];
    info.DPC_CURRENT_REG = &dpc[2];
    info.DPC_STATUS_REG = &dpc[3];
    info.DPC_CLOCK_REG = &dpc[4];
    info.DPC_BUFBUSY_REG = &dpc[5];
    info.DPC_PIPEBUSY_REG = &dpc[6];
    info.DPC_TMEM_REG = &dpc[7];
    unsigned int** vis[14] = {&info.VI_STATUS_REG,  &info.VI_ORIGIN_REG,         &info.VI_WIDTH_REG,
                              &info.VI_INTR_REG,    &info.VI_V_CURRENT_LINE_REG, &info.VI_TIMING_REG,
                              &info.VI_V_SYNC_REG,  &info.VI_H_SYNC_REG,         &info.VI_LEAP_REG,
                              &info.VI_H_START_REG, &info.VI_V_START_REG,        &info.VI_V_BURST_REG,
                              &info.VI_X_SCALE_REG, &info.VI_Y_SCALE_REG};
    for (int i = 0; i < 14; i++)
        *vis[i] = &vi[i];
    info.CheckInterrupts = count_interrupt;
    plugin_gfx_info() = info;
}

headless_host::~headless_host()
{
    stop();
    plugin_gfx_info() = previous;
    active = nullptr;
}

void headless_host::start(const core_config& config)
{
    rdp_intake_reset(); // nothing held or batched from an earlier core
    core_init(config, &plugin_host_services(), &headless_screen);
}

void headless_host::stop()
{
    if (!core_is_open())
        return;
    rdp_drain_batch();
    core_close();
    rdp_intake_reset();
}

void headless_host::run_list(uint32_t byte_address, uint32_t word_count)
{
    dpc[3] &= ~1u; // the list lies in RDRAM
    dpc[0] = byte_address;
    dpc[2] = byte_address;
    dpc[1] = byte_address + word_count * 4;
    rdp_process_list();
}

std::vector<uint8_t> headless_host::dump_rdram() const
{
    std::vector<uint8_t> out(rdram_dump_bytes);
    for (uint32_t w = 0; w < rdram_words; w++) {
        uint32_t v = rdram[w];
        out[w * 4 + 0] = static_cast<uint8_t>(v >> 24);
        out[w * 4 + 1] = static_cast<uint8_t>(v >> 16);
        out[w * 4 + 2] = static_cast<uint8_t>(v >> 8);
        out[w * 4 + 3] = static_cast<uint8_t>(v);
    }
    const host_services& hs = plugin_host_services();
    const uint8_t* hidden = core_is_open() ? hs.rdram_hidden_base() : nullptr;
    if (hidden)
        std::copy(hidden, hidden + rdram_bytes / 2, out.begin() + rdram_bytes);
    return out;
}
