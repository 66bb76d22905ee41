// The host that the fuzz targets play: RDRAM, DMEM, registers and a screen that
// discards pictures, plus a fatal-message hook that abandons the current input
// instead of ending the process.
//
// RDRAM and the hidden-bit buffer are mappings that go back to their start
// contents (zeroes, and 3 in every hidden byte) by dropping the pages an input
// wrote, so a fresh start costs in proportion to what the previous input touched.
// A guard page lies on either side of each, so that a stray access just outside
// them faults as it would on a heap block's red zone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct core_config;
struct host_services;

// Raised by msg_error inside a fuzz target; the target catches it and moves on.
struct fuzz_fatal {
    const char* text;
};

class fuzz_host {
public:
    static constexpr uint32_t rdram_bytes = 0x800000;

    static fuzz_host& instance();

    std::span<uint32_t> rdram; // rdram_bytes of host-order words
    uint32_t dmem[1024];
    uint8_t header[64];
    uint32_t mi_intr, dpc[8], vi[14];

    // Brings RDRAM, DMEM and the registers back to their start values and starts
    // the core as RomOpen does (the hidden bits are reset by the services' init).
    void start(const core_config& config);
    // Stops it as RomClosed does and forgets any held or batched commands.
    void stop();

    // The trace recorder writes into the working directory: a trace is opened
    // between these two calls, inside a private scratch directory, and the
    // working directory is given back at once so that libFuzzer's relative
    // corpus and artifact paths keep their meaning.
    void enter_trace_directory();
    void leave_trace_directory();
    // Deletes the traces in the scratch directory.
    void remove_traces();

    // Keeps what RDRAM and the hidden bits hold now; kept_memory_differs() then
    // names what differs from it ("RDRAM" or "the hidden bits"), or gives
    // nullptr. Both look only at the pages written since the last start, so
    // they cost in proportion to what the runs touched.
    void keep_memory();
    const char* kept_memory_differs();
    // Checks keep_memory and kept_memory_differs on written, rewritten and only
    // read pages of both buffers (they rely on the kernel's page flags); aborts
    // with a message when they miss a difference or report a false one.
    void check_memory_comparison();

private:
    fuzz_host();
    std::string scratch;
    int home = -1;
    int pagemap = -1;
    struct kept_page {
        uint32_t index;       // of the 4 KiB page in RDRAM or the hidden bits
        bool hidden;
        uint8_t bytes[4096];
    };
    std::vector<kept_page> kept;
    std::vector<uint64_t> entries; // pagemap scratch
    // Calls fn(index) for each page of [base, base + bytes) written since it was last dropped.
    template <class F>
    void for_each_written_page(const uint8_t* base, size_t bytes, bool anonymous, F&& fn);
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

// The plugin's host services, except for a hidden-bit buffer that is mapped
// once and goes back to its start contents at every start in proportion to
// what was written (fuzz_host::instance() must exist).
const host_services& fuzz_host_services();

// Installs the fatal-message hook once and prints the per-message counts at exit.
void fuzz_install_message_hook();
