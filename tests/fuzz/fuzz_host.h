// The host that the fuzz targets play: RDRAM, DMEM, registers and a screen that
// discards pictures, plus a fatal-message hook that abandons the current input
// instead of ending the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct core_config;

// Raised by msg_error inside a fuzz target; the target catches it and moves on.
struct fuzz_fatal {
    const char* text;
};

class fuzz_host {
public:
    static fuzz_host& instance();

    std::vector<uint32_t> rdram;
    uint32_t dmem[1024];
    uint8_t header[64];
    uint32_t mi_intr, dpc[8], vi[14];

    // Starts the core as RomOpen does.
    void start(const core_config& config);
    // Stops it as RomClosed does and forgets any held or batched commands.
    void stop();
    // Zeroes the RDRAM bytes [0, bytes) (keeps a run cheap when only the start is used).
    void clear_rdram(size_t bytes);

private:
    fuzz_host();
};

// Runs fn, turning a fatal message into a counted, abandoned input.
template <typename F>
bool fuzz_guard(F&& fn)
{
    try {
        fn();
        return true;
    } catch (const fuzz_fatal&) {
        return false;
    }
}

// Installs the fatal-message hook once and prints the per-message counts at exit.
void fuzz_install_message_hook();
