// The twenty functions of the Mupen64Plus video-plugin interface.
#include "core/lifecycle.h"
#include "plugin/gfx_info.h"
#include "plugin/host_services.h"
#include "plugin/messages.h"
#include "plugin/plugin_state.h"
#include "rdp/intake.h"
#include "screen/screen_interface.h"

#include <mupen64plus/m64p_common.h>
#include <mupen64plus/m64p_plugin.h>

// C linkage keeps the names unmangled, so the host can look each function up by name; default
// visibility keeps them exported from a library built with hidden symbols.
#define QUARNEL_EXPORT extern "C" __attribute__((visibility("default")))

// The debug context and callback are left unnamed and unused: messages go through the sink in
// plugin/messages.cpp instead.
QUARNEL_EXPORT m64p_error CALL PluginStartup(m64p_dynlib_handle core_library, void*, void (*)(void*, int, const char*))
{
    return plugin_startup(core_library) ? M64ERR_SUCCESS : M64ERR_ALREADY_INIT;
}

QUARNEL_EXPORT m64p_error CALL PluginShutdown(void)
{
    return plugin_shutdown() ? M64ERR_SUCCESS : M64ERR_NOT_INIT;
}

// Each output pointer may be null and is then skipped. No plugin state is read, so this works
// before PluginStartup.
QUARNEL_EXPORT m64p_error CALL PluginGetVersion(m64p_plugin_type* type, int* version, int* api_version,
                                                const char** name, int* capabilities)
{
    if (type)
        *type = M64PLUGIN_GFX;
    if (version)
        *version = 0x20000;
    if (api_version)
        *api_version = 0x20200;
    if (name)
        *name = "Quarnel GFX Plugin";
    if (capabilities)
        *capabilities = 0;
    return M64ERR_SUCCESS;
}

QUARNEL_EXPORT int CALL InitiateGFX(GFX_INFO info)
{
    // Copies the record, but its pointers still lead to the host's memory and registers, which
    // must outlive their use. The host services read this copy, so it has to be filled before
    // RomOpen starts the core.
    plugin_gfx_info() = info;
    return 1;
}

QUARNEL_EXPORT void CALL ProcessDList(void) { plugin_process_dlist(); }

QUARNEL_EXPORT void CALL ProcessRDPList(void)
{
    // A command list that arrives while the core is not open is dropped.
    if (core_is_open())
        rdp_process_list();
}

QUARNEL_EXPORT int CALL RomOpen(void)
{
    plugin_rom_open();
    // Reports success unconditionally, as plugin_rom_open returns no result.
    return 1;
}

QUARNEL_EXPORT void CALL RomClosed(void) { core_close(); }

QUARNEL_EXPORT void CALL UpdateScreen(void) { core_update_screen(); }

QUARNEL_EXPORT void CALL ChangeWindow(void) { plugin_change_window(); }

QUARNEL_EXPORT void CALL ReadScreen2(void* dest, int* width, int* height, int front)
{
    plugin_read_screen(dest, width, height, front);
}

QUARNEL_EXPORT void CALL ResizeVideoOutput(int width, int height) { plugin_resize_video_output(width, height); }

QUARNEL_EXPORT void CALL SetRenderingCallback(void (*callback)(int)) { plugin_set_rendering_callback(callback); }

// The interface's remaining functions do nothing.
QUARNEL_EXPORT void CALL FBGetFrameBufferInfo(void*) {}
QUARNEL_EXPORT void CALL FBRead(unsigned int) {}
QUARNEL_EXPORT void CALL FBWrite(unsigned int, unsigned int) {}
QUARNEL_EXPORT void CALL MoveScreen(int, int) {}
QUARNEL_EXPORT void CALL ShowCFB(void) {}
QUARNEL_EXPORT void CALL ViStatusChanged(void) {}
QUARNEL_EXPORT void CALL ViWidthChanged(void) {}
