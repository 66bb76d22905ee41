#include "host_run.h"

#include "png_file.h"
#include "tools/common/process_memory.h"
#include "video_ext.h"

#include <mupen64plus/m64p_common.h>
#include <mupen64plus/m64p_config.h>
#include <mupen64plus/m64p_debugger.h>
#include <mupen64plus/m64p_frontend.h>
#include <mupen64plus/m64p_types.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* core_soname = "libmupen64plus.so.2";
constexpr int core_api_version = 0x020001;
constexpr size_t rdram_dump_bytes = 8u << 20;
constexpr const char* vi_register_names[14] = {
    "VI_CONTROL_REG", "VI_ORIGIN_REG", "VI_WIDTH_REG",   "VI_INTR_REG",    "VI_V_CURRENT_LINE_REG",
    "VI_TIMING_REG",  "VI_V_SYNC_REG", "VI_H_SYNC_REG",  "VI_LEAP_REG",    "VI_H_START_REG",
    "VI_V_START_REG", "VI_V_BURST_REG", "VI_X_SCALE_REG", "VI_Y_SCALE_REG"};

struct core_api {
    ptr_CoreStartup startup;
    ptr_CoreShutdown shutdown;
    ptr_CoreAttachPlugin attach_plugin;
    ptr_CoreDetachPlugin detach_plugin;
    ptr_CoreDoCommand do_command;
    ptr_CoreOverrideVidExt override_vidext;
    ptr_ConfigOpenSection open_section;
    ptr_ConfigSetParameter set_parameter;
    ptr_ConfigOverrideUserPaths override_user_paths;
    ptr_DebugMemGetPointer mem_pointer;
};

// State shared between the emulation thread (swaps) and the runner.
struct run_state {
    const host_options* options = nullptr;
    core_api core{};
    const video_backend* video = nullptr;
    int frames_seen = 0;
    bool captured = false;
    bool capture_failed = false;
    bool window_closed = false;
    std::atomic<bool> stop_requested{false};
    std::vector<uint8_t> picture_rgba;
    int picture_width = 0;
    int picture_height = 0;
    std::vector<uint8_t> rdram;
    std::vector<uint32_t> vi_registers;
};

run_state run;

// The private directory (see private_home), removed on every way out: a normal
// return, a failure, the watchdog and the terminating signals.
char private_root[4096] = {};

std::mutex private_root_lock;

void remove_private_root()
{
    std::lock_guard<std::mutex> lock(private_root_lock);
    if (private_root[0] == 0)
        return;
    std::error_code ec;
    fs::remove_all(private_root, ec);
    private_root[0] = 0;
}

// The terminating signals are taken by a thread of their own (a signal handler
// may not allocate, and removing a directory does), which removes the private
// directory once it is complete and then ends the process by the same signal.

void watch_terminating_signals()
{
    static sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        sigaddset(&signals, signal_number);
    // Blocked here before any other thread exists, so every later thread inherits it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([] {
        int signal_number = 0;
        if (sigwait(&signals, &signal_number) != 0)
            return;
        remove_private_root(); // waits until the directory is complete
        signal(signal_number, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        raise(signal_number);
    }).detach();
}

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "quarnel-host: %s\n", text.c_str());
    std::fflush(stderr);
    remove_private_root();
    std::exit(1);
}

void debug_message(void* context, int level, const char* message)
{
    if (level <= M64MSG_ERROR || (run.options && run.options->verbose))
        std::fprintf(stderr, "%s: %s\n", static_cast<const char*>(context), message);
}

// The core says the emulation runs: a screenshot of the first frame is asked for now.
void state_changed(void*, m64p_core_param param, int value)
{
    if (param == M64CORE_EMU_STATE && value == M64EMU_RUNNING && run.options && run.options->screenshot_at &&
        *run.options->screenshot_at == 1)
        run.core.do_command(M64CMD_TAKE_NEXT_SCREENSHOT, 0, nullptr);
}

template <typename F> void lookup(void* library, F& slot, const char* name, const char* library_name)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    if (!slot)
        fail(std::string(library_name) + " has no " + name);
}

void request_stop()
{
    if (!run.stop_requested.exchange(true))
        run.core.do_command(M64CMD_STOP, 0, nullptr);
}

void capture_last_frame()
{
    const host_options& o = *run.options;
    if (!o.png.empty() && !run.video->read_picture(run.picture_rgba, run.picture_width, run.picture_height))
        run.capture_failed = true;
    if (!o.dump_rdram.empty()) {
        auto* words = static_cast<const uint32_t*>(run.core.mem_pointer(M64P_DBG_PTR_RDRAM));
        if (!words) {
            run.capture_failed = true;
        } else {
            run.rdram.resize(rdram_dump_bytes);
            for (size_t i = 0; i < rdram_dump_bytes / 4; i++) {
                uint32_t w = words[i];
                run.rdram[4 * i] = static_cast<uint8_t>(w >> 24);
                run.rdram[4 * i + 1] = static_cast<uint8_t>(w >> 16);
                run.rdram[4 * i + 2] = static_cast<uint8_t>(w >> 8);
                run.rdram[4 * i + 3] = static_cast<uint8_t>(w);
            }
        }
    }
    if (!o.dump_vi.empty()) {
        auto* regs = static_cast<const uint32_t*>(run.core.mem_pointer(M64P_DBG_PTR_VI_REG));
        if (!regs)
            run.capture_failed = true;
        else
            run.vi_registers.assign(regs, regs + 14);
    }
    run.captured = true;
}

std::vector<uint8_t> read_rom(const std::string& path)
{
    // Opened without waiting, so that a FIFO is refused rather than waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            fail("ROM not found: " + path);
        fail("cannot open the ROM " + path + ": " + std::strerror(errno));
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool directory = S_ISDIR(st.st_mode);
        close(fd);
        fail("the ROM is not a regular file but " + std::string(directory ? "a directory" : "a special file") +
             ": " + path);
    }
    std::vector<uint8_t> data;
    uint8_t block[65536];
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int reason = errno;
            close(fd);
            fail("cannot read the ROM " + path + ": " + std::strerror(reason));
        }
        if (n == 0)
            break;
        data.insert(data.end(), block, block + n);
    }
    close(fd);
    static const uint8_t magics[3][4] = {{0x80, 0x37, 0x12, 0x40}, {0x37, 0x80, 0x40, 0x12}, {0x40, 0x12, 0x37, 0x80}};
    bool ok = data.size() >= 0x1000;
    if (ok) {
        ok = false;
        for (const auto& m : magics)
            ok = ok || std::memcmp(data.data(), m, 4) == 0;
    }
    if (!ok)
        fail("not an N64 ROM image: " + path);
    return data;
}

fs::path executable_dir()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// A bare file name is looked for in the host's plugin directory (also with ".so"
// added), then in the working directory; a path is taken as it is.
std::string resolve_plugin(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const fs::path dir = QUARNEL_HOST_PLUGIN_DIR;
    for (const std::string& candidate : {name, name + ".so"}) {
        std::error_code ec;
        if (fs::is_regular_file(dir / candidate, ec))
            return (dir / candidate).string();
    }
    return (fs::current_path() / name).string();
}

// Says that a plugin is missing: where a bare name was looked for, and the Debian
// package of the RSP plugins the host knows.
[[noreturn]] void plugin_not_found(const char* what, const std::string& given, const std::string& path)
{
    std::string text = std::string(what) + " plugin not found: ";
    if (given.find('/') == std::string::npos)
        text += given + " (looked in " + QUARNEL_HOST_PLUGIN_DIR + " and in the working directory)";
    else
        text += path;
    std::string base = fs::path(path).filename().string();
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0)
        base.resize(base.size() - 3);
    if (base == "mupen64plus-rsp-hle" || base == "mupen64plus-rsp-z64")
        text += "; install " + base;
    fail(text);
}

struct plugin_handle {
    void* library = nullptr;
    ptr_PluginShutdown shutdown = nullptr;
};

plugin_handle attach_plugin(void* core_library, const std::string& path, m64p_plugin_type type, const char* what)
{
    plugin_handle p;
    p.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!p.library) {
        const std::string why = dlerror();
        if (why.find("invalid ELF header") != std::string::npos || why.find("file too short") != std::string::npos)
            fail(std::string("cannot load the ") + what + " plugin: " + path + " is not a plugin (not a shared library)");
        fail(std::string("cannot load the ") + what + " plugin " + path + ": " + why);
    }
    ptr_PluginStartup startup = nullptr;
    ptr_PluginGetVersion get_version = nullptr;
    if (!dlsym(p.library, "PluginGetVersion"))
        fail(std::string("cannot load the ") + what + " plugin: " + path + " is not a plugin (no PluginGetVersion)");
    lookup(p.library, startup, "PluginStartup", path.c_str());
    lookup(p.library, get_version, "PluginGetVersion", path.c_str());
    lookup(p.library, p.shutdown, "PluginShutdown", path.c_str());
    m64p_plugin_type actual = M64PLUGIN_NULL;
    get_version(&actual, nullptr, nullptr, nullptr, nullptr);
    if (actual != type)
        fail(std::string("cannot load the ") + what + " plugin: " + path + " is not a " + what + " plugin");
    if (startup(core_library, const_cast<char*>(what), debug_message) != M64ERR_SUCCESS)
        fail(std::string("the ") + what + " plugin " + path + " failed to start");
    if (run.core.attach_plugin(type, p.library) != M64ERR_SUCCESS)
        fail(std::string("the core refused the ") + what + " plugin " + path);
    return p;
}

void set_param(m64p_handle section, const char* name, m64p_type type, const void* value)
{
    if (run.core.set_parameter(section, name, type, value) != M64ERR_SUCCESS)
        fail(std::string("cannot set the configuration parameter ") + name);
}

// --set: the value typed as it reads (a whole number, true or false, else a string).
void set_assignment(const config_assignment& a)
{
    m64p_handle section = nullptr;
    if (run.core.open_section(a.section.c_str(), &section) != M64ERR_SUCCESS)
        fail("cannot open the configuration section " + a.section);
    char* end = nullptr;
    const long number = std::strtol(a.value.c_str(), &end, 10);
    if (!a.value.empty() && *end == '\0') {
        const int v = static_cast<int>(number);
        set_param(section, a.name.c_str(), M64TYPE_INT, &v);
    } else if (a.value == "true" || a.value == "True" || a.value == "false" || a.value == "False") {
        const int v = a.value[0] == 't' || a.value[0] == 'T';
        set_param(section, a.name.c_str(), M64TYPE_BOOL, &v);
    } else {
        set_param(section, a.name.c_str(), M64TYPE_STRING, a.value.c_str());
    }
}

void configure(const host_options& o, const std::string& screenshot_dir)
{
    m64p_handle core_section = nullptr;
    if (run.core.open_section("Core", &core_section) != M64ERR_SUCCESS)
        fail("cannot open the core's configuration section");
    const int cached_interpreter = 1, off = 0;
    set_param(core_section, "R4300Emulator", M64TYPE_INT, &cached_interpreter);
    set_param(core_section, "RandomizeInterrupt", M64TYPE_BOOL, &off);
    const int osd = o.osd ? 1 : 0;
    set_param(core_section, "OnScreenDisplay", M64TYPE_BOOL, &osd);
    set_param(core_section, "ScreenshotPath", M64TYPE_STRING, screenshot_dir.c_str());
    set_param(core_section, "GbCameraVideoCaptureBackend1", M64TYPE_STRING, "");

    m64p_handle video_section = nullptr;
    if (run.core.open_section("Video-General", &video_section) == M64ERR_SUCCESS) {
        const int width = 640, height = 480;
        set_param(video_section, "Fullscreen", M64TYPE_BOOL, &off);
        set_param(video_section, "ScreenWidth", M64TYPE_INT, &width);
        set_param(video_section, "ScreenHeight", M64TYPE_INT, &height);
    }

    m64p_handle plugin_section = nullptr;
    if (run.core.open_section("Video-Quarnel", &plugin_section) != M64ERR_SUCCESS)
        fail("cannot open the Video-Quarnel configuration section");
    if (o.workers) {
        int v = *o.workers;
        set_param(plugin_section, "NumWorkers", M64TYPE_INT, &v);
    }
    if (o.vi_mode) {
        int v = *o.vi_mode;
        set_param(plugin_section, "ViMode", M64TYPE_INT, &v);
    }
    if (o.tv_fading) {
        const int on = 1;
        set_param(plugin_section, "TvFading", M64TYPE_BOOL, &on);
    }
    if (o.trace) {
        const int on = 1;
        set_param(plugin_section, "Trace", M64TYPE_BOOL, &on);
    }
    for (const config_assignment& a : o.settings)
        set_assignment(a);
}

// Moves the core's screenshots into the working directory; false when there is none.
bool collect_screenshots(const std::string& screenshot_dir)
{
    bool any = false;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(screenshot_dir, ec)) {
        const fs::path target = fs::current_path() / e.path().filename();
        std::error_code copy_error;
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, copy_error);
        if (copy_error)
            fail("cannot write " + target.string() + ": " + copy_error.message());
        if (run.options->verbose)
            std::fprintf(stderr, "quarnel-host: screenshot %s\n", target.c_str());
        any = true;
    }
    return any;
}

// An output file must be creatable before the run starts; one made only for the
// check is removed again.
void check_output(const std::string& path)
{
    std::error_code ec;
    const bool existed = fs::exists(path, ec);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f)
        fail("cannot create " + path + ": " + std::strerror(errno));
    std::fclose(f);
    if (!existed)
        fs::remove(path, ec);
}

// Writes the bytes and closes the file; any failure ends the run with the system's reason.
void write_file(const std::string& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot create " + path + ": " + std::strerror(errno));
    errno = 0;
    bool ok = std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
    int reason = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (!ok)
        fail("cannot write " + path + ": " + std::strerror(reason ? reason : EIO));
}

void write_outputs(const host_options& o)
{
    if (!o.png.empty()) {
        rgb_picture picture;
        picture.width = run.picture_width;
        picture.height = run.picture_height;
        picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
        for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; i++)
            std::memcpy(&picture.rgb[3 * i], &run.picture_rgba[4 * i], 3);
        std::string error;
        if (!write_png(o.png, picture, &error))
            fail(error);
    }
    if (!o.dump_rdram.empty())
        write_file(o.dump_rdram, run.rdram.data(), run.rdram.size());
    if (!o.dump_vi.empty()) {
        std::string text;
        for (int i = 0; i < 14; i++) {
            char line[64];
            std::snprintf(line, sizeof line, "%s 0x%08x\n", vi_register_names[i], run.vi_registers[i]);
            text += line;
        }
        write_file(o.dump_vi, text.data(), text.size());
    }
}

// A private directory for everything the core, SDL and Mesa would put into the home directory.
struct private_home {
    fs::path root;
    private_home()
    {
        watch_terminating_signals();
        std::unique_lock<std::mutex> lock(private_root_lock);
        std::string pattern = (fs::temp_directory_path() / "quarnel-host.XXXXXX").string();
        if (pattern.size() >= sizeof private_root || !mkdtemp(pattern.data())) {
            lock.unlock();
            fail("cannot create a temporary directory");
        }
        root = pattern;
        std::memcpy(private_root, pattern.c_str(), pattern.size() + 1);
        for (const char* d : {"home", "config", "data", "cache", "screenshots"})
            fs::create_directories(root / d);
        lock.unlock();
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    }
    ~private_home() { remove_private_root(); }
    std::string dir(const char* name) const { return (root / name).string() + "/"; }
};

} // namespace

void host_on_swap()
{
    if (run.stop_requested)
        return;
    run.frames_seen++;
    const host_options& o = *run.options;
    // The resident memory as the frame is shown, for a soak run to see whether it grows.
    if (o.rss_every && (run.frames_seen % o.rss_every == 0 || run.frames_seen == o.frames)) {
        std::printf("rss %d %llu\n", run.frames_seen, static_cast<unsigned long long>(current_resident_kib()));
        std::fflush(stdout);
    }
    // The core takes it at the next frame's render callback.
    if (o.screenshot_at && run.frames_seen + 1 == *o.screenshot_at)
        run.core.do_command(M64CMD_TAKE_NEXT_SCREENSHOT, 0, nullptr);
    if (run.frames_seen >= o.frames) {
        capture_last_frame();
        request_stop();
    }
}

void host_on_window_closed()
{
    run.window_closed = true;
    request_stop();
}

int run_host(const host_options& o)
{
    run.options = &o;
    std::vector<uint8_t> rom = read_rom(o.rom);
    for (const std::string* output : {&o.png, &o.dump_rdram, &o.dump_vi})
        if (!output->empty())
            check_output(*output);
    const std::string gfx_path =
        o.gfx.empty() ? (executable_dir() / "mupen64plus-video-quarnel.so").string() : resolve_plugin(o.gfx);
    const std::string rsp_path = o.rsp.empty() ? std::string(QUARNEL_RSP_HLE_DEFAULT) : resolve_plugin(o.rsp);
    if (!fs::exists(gfx_path))
        plugin_not_found("video", o.gfx.empty() ? gfx_path : o.gfx, gfx_path);
    if (!fs::exists(rsp_path))
        plugin_not_found("RSP", o.rsp.empty() ? rsp_path : o.rsp, rsp_path);

    private_home home;
    void* core_library = dlopen(core_soname, RTLD_NOW | RTLD_GLOBAL);
    if (!core_library)
        fail(std::string("cannot load the Mupen64Plus core library ") + core_soname +
             " (install libmupen64plus2): " + dlerror());
    core_api& c = run.core;
    lookup(core_library, c.startup, "CoreStartup", core_soname);
    lookup(core_library, c.shutdown, "CoreShutdown", core_soname);
    lookup(core_library, c.attach_plugin, "CoreAttachPlugin", core_soname);
    lookup(core_library, c.detach_plugin, "CoreDetachPlugin", core_soname);
    lookup(core_library, c.do_command, "CoreDoCommand", core_soname);
    lookup(core_library, c.override_vidext, "CoreOverrideVidExt", core_soname);
    lookup(core_library, c.open_section, "ConfigOpenSection", core_soname);
    lookup(core_library, c.set_parameter, "ConfigSetParameter", core_soname);
    lookup(core_library, c.override_user_paths, "ConfigOverrideUserPaths", core_soname);
    lookup(core_library, c.mem_pointer, "DebugMemGetPointer", core_soname);

    const std::string config_dir = home.dir("config");
    if (c.startup(core_api_version, config_dir.c_str(), nullptr, const_cast<char*>("core"), debug_message, nullptr,
                  state_changed) != M64ERR_SUCCESS)
        fail("the Mupen64Plus core failed to start");
    const std::string data_dir = home.dir("data"), cache_dir = home.dir("cache");
    c.override_user_paths(data_dir.c_str(), cache_dir.c_str());
    const std::string screenshot_dir = home.dir("screenshots");
    configure(o, screenshot_dir);

    run.video = o.window ? &window_video_backend() : &offscreen_video_backend();
    m64p_video_extension_functions vidext = run.video->functions;
    if (c.override_vidext(&vidext) != M64ERR_SUCCESS)
        fail("the core refused the video extension");

    if (c.do_command(M64CMD_ROM_OPEN, static_cast<int>(rom.size()), rom.data()) != M64ERR_SUCCESS)
        fail("the core cannot open the ROM " + o.rom);
    plugin_handle gfx = attach_plugin(core_library, gfx_path, M64PLUGIN_GFX, "video");
    plugin_handle rsp = attach_plugin(core_library, rsp_path, M64PLUGIN_RSP, "RSP");
    int limiter = 0;
    c.do_command(M64CMD_CORE_STATE_SET, M64CORE_SPEED_LIMITER, &limiter);

    std::mutex watchdog_mutex;
    std::condition_variable watchdog_cv;
    bool finished = false;
    std::atomic<bool> timed_out{false};
    std::thread watchdog([&] {
        std::unique_lock lock(watchdog_mutex);
        if (watchdog_cv.wait_for(lock, std::chrono::seconds(o.timeout_seconds), [&] { return finished; }))
            return;
        timed_out = true;
        std::fprintf(stderr, "quarnel-host: timeout after %d s (%d of %d frames)\n", o.timeout_seconds,
                     run.frames_seen, o.frames);
        std::fflush(stderr);
        request_stop();
        if (!watchdog_cv.wait_for(lock, std::chrono::seconds(10), [&] { return finished; })) {
            remove_private_root();
            _exit(1);
        }
    });

    m64p_error executed = c.do_command(M64CMD_EXECUTE, 0, nullptr);
    {
        std::lock_guard lock(watchdog_mutex);
        finished = true;
    }
    watchdog_cv.notify_all();
    watchdog.join();

    c.detach_plugin(M64PLUGIN_GFX);
    c.detach_plugin(M64PLUGIN_RSP);
    c.do_command(M64CMD_ROM_CLOSE, 0, nullptr);
    gfx.shutdown();
    rsp.shutdown();
    c.shutdown();

    if (timed_out)
        return 1;
    if (executed != M64ERR_SUCCESS)
        fail("the emulation failed to run");
    if (!run.captured) {
        if (o.window && run.window_closed)
            return 0;
        fail("the emulation ended after " + std::to_string(run.frames_seen) + " of " + std::to_string(o.frames) +
             " frames");
    }
    if (run.capture_failed)
        fail("cannot read the last frame back");
    write_outputs(o);
    if (o.screenshot_at && !collect_screenshots(screenshot_dir))
        fail("the core took no screenshot of frame " + std::to_string(*o.screenshot_at));
    return 0;
}
