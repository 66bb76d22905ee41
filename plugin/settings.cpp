// The plugin's settings: the Video-Quarnel section of the host's configuration, read at
// every RomOpen and handed to the core as its pending configuration, which the plugin
// layer applies at once (nothing is in flight before the game's first command).
#include "core/core_config.h"
#include "plugin/messages.h"
#include "plugin/plugin_state.h"

#include <mupen64plus/m64p_config.h>

#include <dlfcn.h>

namespace {

constexpr const char* section_name = "Video-Quarnel";
constexpr int max_workers = 64;

struct config_api {
    ptr_ConfigOpenSection open_section;
    ptr_ConfigGetParameterType get_type;
    ptr_ConfigSetDefaultInt set_default_int;
    ptr_ConfigSetDefaultBool set_default_bool;
    ptr_ConfigGetParamInt get_int;
    ptr_ConfigGetParamBool get_bool;
    ptr_ConfigSaveSection save_section;
};

template <typename F> bool find(void* library, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

bool load_config_api(config_api& api)
{
    void* library = plugin_core_library();
    if (!library)
        return false;
    return find(library, api.open_section, "ConfigOpenSection") &&
           find(library, api.get_type, "ConfigGetParameterType") &&
           find(library, api.set_default_int, "ConfigSetDefaultInt") &&
           find(library, api.set_default_bool, "ConfigSetDefaultBool") &&
           find(library, api.get_int, "ConfigGetParamInt") && find(library, api.get_bool, "ConfigGetParamBool") &&
           find(library, api.save_section, "ConfigSaveSection");
}

int clamped(const char* name, int value, int low, int high)
{
    if (value >= low && value <= high)
        return value;
    int result = value < low ? low : high;
    msg_warning("setting %s = %d is out of range %d..%d, using %d", name, value, low, high, result);
    return result;
}

} // namespace

void plugin_load_settings()
{
    config_api api{};
    if (!load_config_api(api))
        return;
    m64p_handle section = nullptr;
    if (api.open_section(section_name, &section) != M64ERR_SUCCESS || !section)
        return;

    bool created = false;
    auto missing = [&](const char* name) {
        m64p_type type;
        bool absent = api.get_type(section, name, &type) != M64ERR_SUCCESS;
        created = created || absent;
        return absent;
    };
    if (missing("NumWorkers"))
        api.set_default_int(section, "NumWorkers", 0,
                            "Rendering threads: 0 = one per hardware thread, 1 = render on the emulation thread, "
                            "N = N threads (at most 64)");
    if (missing("ViMode"))
        api.set_default_int(section, "ViMode", 0,
                            "Picture: 0 = filtered video output, 1 = colour image unfiltered, 2 = depth image, "
                            "3 = coverage");
    if (missing("TvFading"))
        api.set_default_bool(section, "TvFading", 0,
                             "Keep lines the game stops drawing for one more frame (filtered picture only)");
    if (missing("Trace"))
        api.set_default_bool(section, "Trace", 0,
                             "Record the RDP commands and VI registers into a DPT1 trace file in the working "
                             "directory");
    if (created)
        api.save_section(section_name);

    core_config config{};
    config.num_workers = static_cast<uint32_t>(clamped("NumWorkers", api.get_int(section, "NumWorkers"), 0, max_workers));
    config.vi_mode = clamped("ViMode", api.get_int(section, "ViMode"), 0, 3);
    config.tv_fading = api.get_bool(section, "TvFading") != 0;
    config.trace_enabled = api.get_bool(section, "Trace") != 0;
    core_set_pending_config(config);
}
