// Fuzz target: the fourteen VI registers and a small framebuffer, through the
// filtered and unfiltered paths in every VI mode, with tracing off and on.
//
// Input: 56 bytes of VI registers (big-endian), byte 56 flags (bit 0: trace,
// bits 2..1: worker count 1, 2, 3 or 2), then framebuffer bytes placed at the
// origin.
#include "fuzz_host.h"

#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/host_services.h"
#include "rdp/intake.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The recorder writes its trace into the working directory. The target moves
// into a private scratch directory only while a trace is opened and back at
// once, so that libFuzzer's corpus and artifact paths keep their meaning.
class scratch_directory {
public:
    scratch_directory()
    {
        char pattern[] = "/tmp/quarnel-fuzz-vi-XXXXXX";
        if (!mkdtemp(pattern))
            fail("scratch directory");
        path = pattern;
    }
    void enter()
    {
        home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home < 0 || chdir(path.c_str()) != 0)
            fail("entering the scratch directory");
    }
    void leave()
    {
        if (fchdir(home) != 0)
            fail("leaving the scratch directory");
        close(home);
    }
    void remove_traces()
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            if (entry.path().extension() == ".dpt")
                std::filesystem::remove(entry.path(), ec);
    }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::perror(what);
        std::abort();
    }
    std::string path;
    int home = -1;
};

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    static scratch_directory scratch;
    if (size < 57)
        return 0;
    fuzz_host& host = fuzz_host::instance();
    uint32_t regs[14];
    for (int i = 0; i < 14; i++)
        regs[i] = be32(data + 4 * i);
    bool trace = data[56] & 1;
    static const uint32_t worker_counts[4] = {1, 2, 3, 2}; // a small pool: coverage counters are shared
    uint32_t workers = worker_counts[(data[56] >> 1) & 3];
    const uint8_t* fb = data + 57;
    size_t fb_bytes = size - 57;

    core_config config{};
    config.num_workers = workers;
    host.start(config);
    uint32_t origin = regs[VI_ORIGIN] & 0xffffff;
    for (size_t i = 0; i < fb_bytes && origin + i < fuzz_host::rdram_bytes; i++)
        reinterpret_cast<uint8_t*>(host.rdram.data())[(origin + i) ^ 3] = fb[i];
    if (trace) {
        core_config traced = config;
        traced.trace_enabled = true;
        core_set_pending_config(traced);
        host.rdram[0] = 0x29000000; // Sync_Full applies it
        host.rdram[1] = 0;
        host.dpc[3] = 0;
        host.dpc[2] = host.dpc[0] = 0;
        host.dpc[1] = 8;
        scratch.enter();
        fuzz_guard([] { rdp_process_list(); });
        scratch.leave();
    }
    for (int i = 0; i < 14; i++)
        host.vi[i] = regs[i];
    for (int32_t mode = 0; mode < 4; mode++) {
        g_core_config.vi_mode = mode;
        fuzz_guard([] { core_update_screen(); });
        fuzz_guard([] { core_update_screen(); }); // field detection needs a second frame
    }
    host.stop();
    if (trace)
        scratch.remove_traces();
    return 0;
}
