/*
 * Lets the rendering core run with no emulator behind it. The constructor puts the host's own
 * memory and registers into the plugin's GFX_INFO; start opens the core with a screen that only
 * counts and forwards pictures, and run_list feeds it commands. The core's callbacks carry no
 * context, so they find the host through one global pointer.
 */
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

    plugin_gfx_info() = gfx_info(count_interrupt);
}

headless_host::~headless_host()
{
    // Comes first, so that callbacks made while the core drains and closes still find this host
    // and its memory.
    stop();
    plugin_gfx_info() = previous;
    active = nullptr;
}

void headless_host::start(const core_config& config, const host_services* services)
{
    rdp_intake_reset(); // nothing held or batched from an earlier core
    core_init(config, services ? services : &plugin_host_services(), &headless_screen);
}

void headless_host::stop()
{
    // Makes a second call do nothing, as when the destructor follows an explicit stop.
    if (!core_is_open())
        return;
    // Batched commands need an open core, so they are run before it closes.
    rdp_drain_batch();
    core_close();
    rdp_intake_reset();
}

void headless_host::run_list(uint32_t byte_address, uint32_t word_count)
{
    dpc[3] &= ~1u; // the list lies in RDRAM
    // Start and current are equal, so the list is read from its beginning. The end is exclusive: 4
    // words at 0x1000 end at 0x1010.
    dpc[0] = byte_address;
    dpc[2] = byte_address;
    dpc[1] = byte_address + word_count * 4;
    rdp_process_list();
}

std::vector<uint8_t> headless_host::dump_rdram() const
{
    std::vector<uint8_t> out(rdram_dump_bytes);
    for (uint32_t w = 0; w < rdram_words; w++) {
        // Shifting instead of copying gives the same file on any host: 0x11223344 becomes 11 22 33
        // 44.
        uint32_t v = rdram[w];
        out[w * 4 + 0] = static_cast<uint8_t>(v >> 24);
        out[w * 4 + 1] = static_cast<uint8_t>(v >> 16);
        out[w * 4 + 2] = static_cast<uint8_t>(v >> 8);
        out[w * 4 + 3] = static_cast<uint8_t>(v);
    }
    // Without a hidden-bit buffer that part of the dump stays zero, and its size does not change.
    const uint8_t* hidden = core_is_open() ? core_services()->rdram_hidden_base() : nullptr;
    if (hidden)
        std::copy(hidden, hidden + rdram_bytes / 2, out.begin() + rdram_bytes);
    return out;
}
