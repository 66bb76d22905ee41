/*
 * Records a scene in a forked child and leaves the finished trace at the caller's path. The parent
 * resolves the path, forks and waits; the child enters a temporary directory, starts a host, runs
 * the scene between switching tracing on and off, stops the host and copies the file out. Scenes
 * place texels and VI registers straight into the host's memory, then run a command list or a
 * screen update on it.
 */
#include "tools/quarnel-bench/scene_recording.h"

#include "core/config_internal.h"
#include "core/core_config.h"
#include "core/lifecycle.h"
#include "tools/quarnel-replay/headless_host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The ROM name the host reports; the recorder names the file after it.
constexpr const char* rom_name = "QUARNEL_BENCH";

// Pads the name with spaces to 20 bytes from byte 32 on, then writes four characters from byte 59.
// The first letter, byte 32, lands at index 35.
void set_rom_name(headless_host& host)
{
    // The host keeps the ROM header as host-order words: byte A at index A ^ 3.
    const size_t length = std::strlen(rom_name);
    for (uint32_t i = 0; i < 20; i++)
        host.header[(32 + i) ^ 3] = i < length ? static_cast<uint8_t>(rom_name[i]) : ' ';
    for (uint32_t i = 0; i < 4; i++)
        host.header[(59 + i) ^ 3] = static_cast<uint8_t>("NQBE"[i]);
}

// Switching tracing takes effect at the next Sync_Full.
void set_tracing(headless_host& host, bool on)
{
    core_config c = g_core_config;
    c.num_workers = 1;
    c.trace_enabled = on;
    core_set_pending_config(c);
    // A list of nothing but a Sync_Full applies the change at once, so the whole scene lies
    // between the two switches.
    command_list l;
    l.sync_full();
    scene_run(host, l);
}

// The child's work: records into a fresh directory and copies the file out.
int record_here(const std::string& path, void (*scene)(headless_host& host))
{
    std::string dir_template = (fs::temp_directory_path() / "quarnel-bench-rec-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) {
        std::fprintf(stderr, "quarnel-bench: cannot create a temporary directory: %s\n", std::strerror(errno));
        return 1;
    }
    const fs::path dir = dir_template;
    std::error_code ec;
    fs::current_path(dir, ec);
    if (ec) {
        std::fprintf(stderr, "quarnel-bench: %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    {
        headless_host host;
        set_rom_name(host);
        core_config stale;
        core_take_pending_config(&stale);
        core_config config{};
        config.num_workers = 1;
        host.start(config);
        set_tracing(host, true);
        scene(host);
        set_tracing(host, false);
        host.stop();
    }
    const fs::path recorded = dir / (std::string(rom_name) + "_0000.dpt");
    // The copy's error stays in ec until it is reported below; the cleanup has its own code so
    // that it cannot overwrite it.
    fs::copy_file(recorded, path, fs::copy_options::overwrite_existing, ec);
    fs::current_path(dir.parent_path());
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (ec) {
        std::fprintf(stderr, "quarnel-bench: %s: %s\n", path.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}

} // namespace

bool record_scene_trace(const std::string& path, void (*scene)(headless_host& host), std::string& error)
{
    // Resolved before the fork, because the child changes its current directory and a relative
    // path would then lead elsewhere.
    const std::string target = fs::absolute(path).string();
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        const int status = record_here(target, scene);
        // _exit does not flush stdio, so the child's messages must go out first.
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("waitpid: ") + std::strerror(errno);
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = target + ": the recording failed";
        return false;
    }
    return true;
}

void scene_run(headless_host& host, const command_list& list)
{
    // During a recording this exit ends only the child, and record_scene_trace reports the failure
    // from its status.
    if (list.words.size() * 4 > scene_list_bytes) {
        std::fprintf(stderr, "quarnel-bench: a command list of %zu words does not fit\n", list.words.size());
        std::exit(1);
    }
    std::memcpy(&host.rdram[scene_list_address / 4], list.words.data(), list.words.size() * 4);
    host.run_list(scene_list_address, static_cast<uint32_t>(list.words.size()));
}

void scene_put16(headless_host& host, uint32_t address, uint32_t value)
{
    // The address wraps at 8 MiB. Bit 1 picks the half: 0x100002 is the low half of word 0x40000,
    // 0x100000 its high half.
    uint32_t& word = host.rdram[(address & 0x7FFFFF) / 4];
    word = (address & 2) ? ((word & 0xFFFF0000u) | (value & 0xFFFF)) : ((word & 0xFFFFu) | (value << 16));
}

void scene_show(headless_host& host, const uint32_t (&vi_registers)[14])
{
    std::memcpy(host.vi, vi_registers, sizeof vi_registers);
    core_update_screen();
}
