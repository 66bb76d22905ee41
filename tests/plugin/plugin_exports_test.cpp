// Drives the built plugin through its exports, as the host would.
#include <mupen64plus/m64p_common.h>
#include <mupen64plus/m64p_plugin.h>
#include <mupen64plus/m64p_vidext.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Stand-ins for the host's video extension and the nineteen GL functions it
// hands out, so that the presenter can open without a display.
namespace stub_gl {
// Nonzero, because GL returns 0 from glCreateProgram to report failure; the same goes for the 2
// from create_shader.
unsigned create_program() { return 1; }
void attach_shader(unsigned, unsigned) {}
void link_program(unsigned) {}
// Serves both glGetProgramiv and glGetShaderiv and answers 1 to every query, so compile status and
// link status both read as GL_TRUE.
void get_iv(unsigned, unsigned, int* v) { *v = 1; }
void delete_object(unsigned) {}
// Gives an empty log for shaders and programs alike. Either pointer may be null; a buffer that is
// given needs room for the terminator, as its size is not looked at.
void get_log(unsigned, int, int* len, char* log)
{
    if (len)
        *len = 0;
    if (log)
        *log = 0;
}
unsigned create_shader(unsigned) { return 2; }
void compile_shader(unsigned) {}
void shader_source(unsigned, int, const char* const*, const int*) {}
void use_program(unsigned) {}
// Fills in all n names, and with a nonzero value, since 0 stands for "no vertex array" in GL.
void gen_vertex_arrays(int n, unsigned* a)
{
    for (int i = 0; i < n; i++)
        a[i] = 3;
}
void bind_vertex_array(unsigned) {}
void delete_vertex_arrays(int, const unsigned*) {}
void bind_framebuffer(unsigned, unsigned) {}
// 0 is a valid location; GL uses -1 for a uniform that was not found.
int get_uniform_location(unsigned, const char*) { return 0; }
void uniform4f(int, float, float, float, float) {}
} // namespace stub_gl

extern "C" {
// These have C names and default visibility so that they can be looked up by name through the
// handle the tests pass to PluginStartup, dlopen(nullptr), which stands for the test program
// itself.
__attribute__((visibility("default"))) m64p_error VidExt_Init() { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_Quit() { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_ListFullscreenModes(m64p_2d_size*, int*) { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_SetVideoMode(int, int, int, m64p_video_mode, m64p_video_flags) { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_SetCaption(const char*) { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_ToggleFullScreen() { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_ResizeWindow(int, int) { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_GL_SetAttribute(m64p_GLattr, int) { return M64ERR_SUCCESS; }
// Reports success without writing a value, so the caller's variable keeps what it held before.
__attribute__((visibility("default"))) m64p_error VidExt_GL_GetAttribute(m64p_GLattr, int*) { return M64ERR_SUCCESS; }
__attribute__((visibility("default"))) m64p_error VidExt_GL_SwapBuffers() { return M64ERR_SUCCESS; }
// Looks the name up in a fixed table and returns null for one that is not there. A presenter that
// starts to use another GL function needs an entry here as well as a stub above.
__attribute__((visibility("default"))) m64p_function VidExt_GL_GetProcAddress(const char* name)
{
    struct entry {
        const char* name;
        m64p_function fn;
    };
    // The casts switch off the compiler's check of the signatures, so each stub's parameters must
    // be kept in line with the GL function by hand.
    static const entry table[] = {
        {"glCreateProgram", reinterpret_cast<m64p_function>(stub_gl::create_program)},
        {"glAttachShader", reinterpret_cast<m64p_function>(stub_gl::attach_shader)},
        {"glLinkProgram", reinterpret_cast<m64p_function>(stub_gl::link_program)},
        {"glGetProgramiv", reinterpret_cast<m64p_function>(stub_gl::get_iv)},
        {"glDeleteShader", reinterpret_cast<m64p_function>(stub_gl::delete_object)},
        {"glGetProgramInfoLog", reinterpret_cast<m64p_function>(stub_gl::get_log)},
        {"glGetShaderInfoLog", reinterpret_cast<m64p_function>(stub_gl::get_log)},
        {"glCreateShader", reinterpret_cast<m64p_function>(stub_gl::create_shader)},
        {"glCompileShader", reinterpret_cast<m64p_function>(stub_gl::compile_shader)},
        {"glShaderSource", reinterpret_cast<m64p_function>(stub_gl::shader_source)},
        {"glGetShaderiv", reinterpret_cast<m64p_function>(stub_gl::get_iv)},
        {"glUseProgram", reinterpret_cast<m64p_function>(stub_gl::use_program)},
        {"glGenVertexArrays", reinterpret_cast<m64p_function>(stub_gl::gen_vertex_arrays)},
        {"glBindVertexArray", reinterpret_cast<m64p_function>(stub_gl::bind_vertex_array)},
        {"glDeleteVertexArrays", reinterpret_cast<m64p_function>(stub_gl::delete_vertex_arrays)},
        {"glDeleteProgram", reinterpret_cast<m64p_function>(stub_gl::delete_object)},
        {"glBindFramebuffer", reinterpret_cast<m64p_function>(stub_gl::bind_framebuffer)},
        {"glGetUniformLocation", reinterpret_cast<m64p_function>(stub_gl::get_uniform_location)},
        {"glUniform4f", reinterpret_cast<m64p_function>(stub_gl::uniform4f)},
    };
    for (const entry& e : table)
        if (std::strcmp(e.name, name) == 0)
            return e.fn;
    return nullptr;
}
}

namespace {

// Counted up by the CheckInterrupts callback of host_memory and not reset between tests. The
// lifecycle test expects the absolute values 0, 1 and 2, so another test that raises interrupts
// before it would upset them.
int interrupt_count = 0;

struct plugin {
    void* lib = nullptr;
    // Looks an export up by name and casts it to the given function type, which has to match the
    // plugin's. A missing export is recorded as a failure, but the null pointer is still returned
    // to the caller.
    template <typename F>
    F get(const char* name)
    {
        void* p = dlsym(lib, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
};

// One plugin instance for the whole process, like the host has.
plugin& the_plugin()
{
    // Loaded on first use and not closed again, so the plugin's own state carries over from test
    // to test. A test that starts the plugin must therefore shut it down, or the first check of
    // StartupAndShutdownResults can fail.
    static plugin p = [] {
        plugin q;
        // RTLD_NOW makes a missing function show up here as a failed load instead of at some later
        // call; RTLD_LOCAL keeps the plugin's symbols out of the lookups of other libraries.
        q.lib = dlopen(QUARNEL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        return q;
    }();
    return p;
}

// The memory and registers a host would own, with a GFX_INFO that points into them. The object
// must stay where it is and outlive the plugin's use of it: a copy would carry pointers to the
// original's arrays and registers.
struct host_memory {
    // 0x800000 bytes kept as 0x200000 words of 32 bits, which also gives the aligned storage the
    // plugin gets to see as bytes.
    std::vector<uint32_t> rdram = std::vector<uint32_t>(0x800000 / 4);
    uint32_t dmem[1024] = {}, imem[1024] = {};
    uint8_t header[64] = {};
    uint32_t mi = 0, dpc[8] = {}, vi[14] = {}, sp_status = 0, rdram_size = 0x800000;
    GFX_INFO info{};
    host_memory()
    {
        info.HEADER = header;
        info.RDRAM = reinterpret_cast<unsigned char*>(rdram.data());
        info.DMEM = reinterpret_cast<unsigned char*>(dmem);
        info.IMEM = reinterpret_cast<unsigned char*>(imem);
        info.MI_INTR_REG = &mi;
        // A table of the addresses of the pointer members, so that the loop can aim member i at
        // dpc[i]. The order is relied on below: dpc[0] is START, dpc[1] END and dpc[2] CURRENT.
        unsigned int** d[8] = {&info.DPC_START_REG, &info.DPC_END_REG, &info.DPC_CURRENT_REG,
                               &info.DPC_STATUS_REG, &info.DPC_CLOCK_REG, &info.DPC_BUFBUSY_REG,
                               &info.DPC_PIPEBUSY_REG, &info.DPC_TMEM_REG};
        for (int i = 0; i < 8; i++)
            *d[i] = &dpc[i];
        unsigned int** v[14] = {&info.VI_STATUS_REG, &info.VI_ORIGIN_REG, &info.VI_WIDTH_REG,
                                &info.VI_INTR_REG, &info.VI_V_CURRENT_LINE_REG, &info.VI_TIMING_REG,
                                &info.VI_V_SYNC_REG, &info.VI_H_SYNC_REG, &info.VI_LEAP_REG,
                                &info.VI_H_START_REG, &info.VI_V_START_REG, &info.VI_V_BURST_REG,
                                &info.VI_X_SCALE_REG, &info.VI_Y_SCALE_REG};
        for (int i = 0; i < 14; i++)
            *v[i] = &vi[i];
        // A lambda without captures, since the field is a plain function pointer; that is why the
        // counter is a global and not a member.
        info.CheckInterrupts = [] { interrupt_count++; };
        info.SP_STATUS_REG = &sp_status;
        info.RDRAM_SIZE = &rdram_size;
    }
};

} // namespace

TEST(PluginExports, StartupAndShutdownResults)
{
    plugin& p = the_plugin();
    ASSERT_NE(p.lib, nullptr) << dlerror();
    auto startup = p.get<ptr_PluginStartup>("PluginStartup");
    auto shutdown = p.get<ptr_PluginShutdown>("PluginShutdown");
    EXPECT_EQ(shutdown(), M64ERR_NOT_INIT);
    EXPECT_EQ(startup(dlopen(nullptr, RTLD_NOW), nullptr, nullptr), M64ERR_SUCCESS);
    // The second start is refused even with a null library handle, so the state is judged before
    // the handle.
    EXPECT_EQ(startup(nullptr, nullptr, nullptr), M64ERR_ALREADY_INIT);
    EXPECT_EQ(shutdown(), M64ERR_SUCCESS);
    EXPECT_EQ(shutdown(), M64ERR_NOT_INIT);
}

TEST(PluginExports, GetVersionWritesOnlyThroughGivenPointers)
{
    auto get_version = the_plugin().get<ptr_PluginGetVersion>("PluginGetVersion");
    EXPECT_EQ(get_version(nullptr, nullptr, nullptr, nullptr, nullptr), M64ERR_SUCCESS);
    const char* name = nullptr;
    EXPECT_EQ(get_version(nullptr, nullptr, nullptr, &name, nullptr), M64ERR_SUCCESS);
    EXPECT_STREQ(name, "Quarnel GFX Plugin");
    m64p_plugin_type type{};
    // caps starts at -1 because the expected answer is 0, which could not be told from an
    // untouched variable otherwise.
    int version = 0, api = 0, caps = -1;
    get_version(&type, &version, &api, &name, &caps);
    EXPECT_EQ(type, M64PLUGIN_GFX);
    EXPECT_EQ(version, 0x20000);
    EXPECT_EQ(api, 0x20200);
    EXPECT_EQ(caps, 0);
}

// The two calls must give the one line exactly, so any other output to stderr fails too. As the
// plugin stays loaded, this must be the first test in the process to call ProcessDList.
TEST(PluginExports, ProcessDListWarnsOnce)
{
    auto process_dlist = the_plugin().get<ptr_ProcessDList>("ProcessDList");
    testing::internal::CaptureStderr();
    process_dlist();
    process_dlist();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "RDP: warning: Please disable 'Graphic HLE' in the plugin settings.\n");
}

TEST(PluginExports, RomLifecycleAndOutOfOrderCalls)
{
    plugin& p = the_plugin();
    auto startup = p.get<ptr_PluginStartup>("PluginStartup");
    auto shutdown = p.get<ptr_PluginShutdown>("PluginShutdown");
    auto initiate = p.get<ptr_InitiateGFX>("InitiateGFX");
    auto rom_open = p.get<ptr_RomOpen>("RomOpen");
    auto rom_closed = p.get<ptr_RomClosed>("RomClosed");
    auto process_rdp = p.get<ptr_ProcessRDPList>("ProcessRDPList");
    auto update_screen = p.get<ptr_UpdateScreen>("UpdateScreen");
    auto change_window = p.get<ptr_ChangeWindow>("ChangeWindow");

    host_memory mem;
    ASSERT_EQ(startup(dlopen(nullptr, RTLD_NOW), nullptr, nullptr), M64ERR_SUCCESS);
    EXPECT_EQ(initiate(mem.info), 1);

    // Before RomOpen: nothing happens, nothing crashes.
    change_window();
    mem.rdram[0x1000 / 4] = 0x29000000; // Sync_Full
    // CURRENT and END enclose the one command of eight bytes written at 0x1000, which is word
    // 0x400 of RDRAM.
    mem.dpc[2] = 0x1000;
    mem.dpc[1] = 0x1008;
    process_rdp();
    update_screen();
    // CURRENT has not moved, so the command is still waiting and the same one runs once the ROM is
    // open.
    EXPECT_EQ(mem.dpc[2], 0x1000u);
    EXPECT_EQ(interrupt_count, 0);

    EXPECT_EQ(rom_open(), 1);
    change_window();
    process_rdp();
    EXPECT_EQ(interrupt_count, 1);
    EXPECT_EQ(mem.mi & 0x20, 0x20u);
    // The whole list has been taken: CURRENT has reached END, and START has been moved there as
    // well.
    EXPECT_EQ(mem.dpc[2], 0x1008u);
    EXPECT_EQ(mem.dpc[0], 0x1008u);
    update_screen();
    rom_closed();

    // After RomClosed: again nothing.
    mem.dpc[2] = 0x1000;
    // Setting CURRENT back to 0x1000 offers the Sync_Full again, as END is still 0x1008; the
    // closed plugin must leave it alone.
    process_rdp();
    update_screen();
    EXPECT_EQ(interrupt_count, 1);

    // A second game in the same process.
    EXPECT_EQ(rom_open(), 1);
    // The Sync_Full offered after RomClosed is still pending, so the second game runs it and the
    // count goes from 1 to 2.
    process_rdp();
    EXPECT_EQ(interrupt_count, 2);
    rom_closed();
    EXPECT_EQ(shutdown(), M64ERR_SUCCESS);
}
