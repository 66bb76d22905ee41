// The plugin's settings, read at every RomOpen before the screen opens: the host's
// shared Video-General section (window size, full screen, vertical sync) and the
// plugin's own Video-Quarnel section. The window and picture settings go to the
// presenter; the rest is handed to the core as its pending configuration, which the
// plugin layer applies at once (nothing is in flight before the game's first command).
// Missing settings are created with their defaults and help texts.
#include "core/core_config.h"
#include "plugin/messages.h"
#include "plugin/plugin_state.h"
#include "screen/gl_presenter.h"

#include <mupen64plus/m64p_config.h>

#include <dlfcn.h>

namespace {

constexpr const char* section_name = "Video-Quarnel";
constexpr const char* general_section_name = "Video-General";
constexpr int max_workers = 64;
constexpr int max_screen_size = 16384;

// The core's configuration functions, looked up by name at run time. Code past load_config_api
// calls these pointers without a check, so a new one must join its chain of lookups.
struct config_api {
    ptr_ConfigOpenSection open_section;
    ptr_ConfigGetParameterType get_type;
    ptr_ConfigSetDefaultInt set_default_int;
    ptr_ConfigSetDefaultBool set_default_bool;
    ptr_ConfigGetParamInt get_int;
    ptr_ConfigGetParamBool get_bool;
    ptr_ConfigSaveSection save_section;
};

// F is deduced from the slot, so the cast follows the member's declared type. dlsym hands back an
// untyped address: a slot paired with the wrong name still compiles.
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
    // The chain stops at the first missing symbol and leaves the later slots null, so a false
    // result means that the whole table must stay unused.
    return find(library, api.open_section, "ConfigOpenSection") &&
           find(library, api.get_type, "ConfigGetParameterType") &&
           find(library, api.set_default_int, "ConfigSetDefaultInt") &&
           find(library, api.set_default_bool, "ConfigSetDefaultBool") &&
           find(library, api.get_int, "ConfigGetParamInt") && find(library, api.get_bool, "ConfigGetParamBool") &&
           find(library, api.save_section, "ConfigSaveSection");
}

// Both bounds are allowed values. With 0..64, a setting of 100 becomes 64 and -1 becomes 0, each
// with a warning; the stored setting itself is not rewritten.
int clamped(const char* name, int value, int low, int high)
{
    if (value >= low && value <= high)
        return value;
    int result = value < low ? low : high;
    msg_warning("setting %s = %d is out of range %d..%d, using %d", name, value, low, high, result);
    return result;
}

// One open section: creates missing parameters with their defaults, and saves the
// section when it created any.
class section_reader {
public:
    // Keeps the reference and the name pointer, not copies, so both must outlive the reader.
    // Callers test is_open before the other methods, which pass section_ on unchecked.
    section_reader(const config_api& api, const char* name) : api_(api), name_(name)
    {
        // Resetting the handle makes is_open independent of what a failed open wrote to it.
        if (api_.open_section(name, &section_) != M64ERR_SUCCESS)
            section_ = nullptr;
    }
    bool is_open() const { return section_ != nullptr; }

    void default_int(const char* name, int value, const char* help)
    {
        // A parameter that already exists is left alone, so the user's value survives.
        if (absent(name))
            api_.set_default_int(section_, name, value, help);
    }
    void default_bool(const char* name, bool value, const char* help)
    {
        if (absent(name))
            api_.set_default_bool(section_, name, value ? 1 : 0, help);
    }
    void save_if_created()
    {
        // Has to follow the last default: parameters created after this call would miss the save.
        if (created_)
            api_.save_section(name_);
    }
    int get_int(const char* name, int low, int high) const
    {
        return clamped(name, api_.get_int(section_, name), low, high);
    }
    bool get_bool(const char* name) const { return api_.get_bool(section_, name) != 0; }

private:
    // Only the result code of the type query counts; the type is discarded, so a parameter stored
    // with another type still counts as present.
    bool absent(const char* name)
    {
        m64p_type type;
        bool missing = api_.get_type(section_, name, &type) != M64ERR_SUCCESS;
        // Sticky: one missing parameter is enough, and finding the next one present does not clear
        // it.
        created_ = created_ || missing;
        return missing;
    }

    const config_api& api_;
    const char* name_;
    m64p_handle section_ = nullptr;
    bool created_ = false;
};

// When the section cannot be opened, screen keeps the values its caller gave it. Defaults are
// created before the reads, so that each read finds its parameter.
void load_general(const config_api& api, presenter_settings& screen)
{
    section_reader general(api, general_section_name);
    if (!general.is_open())
        return;
    general.default_bool("Fullscreen", false, "Show the picture in full screen (True) or in a window (False)");
    general.default_int("ScreenWidth", 640, "Width of the window or of the full-screen mode, in pixels");
    general.default_int("ScreenHeight", 480, "Height of the window or of the full-screen mode, in pixels");
    general.default_bool("VerticalSync", false, "Wait for the display's vertical blank at every buffer swap");
    general.save_if_created();
    screen.fullscreen = general.get_bool("Fullscreen");
    // The lower bound of 1 keeps a zero or negative size from reaching the presenter.
    screen.screen_width = general.get_int("ScreenWidth", 1, max_screen_size);
    screen.screen_height = general.get_int("ScreenHeight", 1, max_screen_size);
    screen.vertical_sync = general.get_bool("VerticalSync");
}

} // namespace

// If a configuration function cannot be found, neither the presenter nor the core is configured
// here.
void plugin_load_settings()
{
    config_api api{};
    if (!load_config_api(api))
        return;
    presenter_settings screen{};
    load_general(api, screen);

    section_reader own(api, section_name);
    if (!own.is_open()) {
        // The window settings already read still take effect; the picture fields keep their
        // initial values and the core gets no new configuration.
        gl_presenter_configure(screen);
        return;
    }
    own.default_int("NumWorkers", 0,
                    "Rendering threads: 0 = one per hardware thread, 1 = render on the emulation thread, "
                    "N = N threads (at most 64)");
    own.default_int("ViMode", 0,
                    "Picture: 0 = filtered video output, 1 = colour image unfiltered, 2 = depth image, "
                    "3 = coverage");
    own.default_bool("TvFading", false,
                     "Lines the game stops drawing stay shown for one more screen update, then turn black "
                     "(filtered picture only)");
    own.default_bool("Trace", false,
                     "Record the RDP commands and VI registers into a DPT1 trace file in the working directory");
    own.default_bool("KeepAspect", true,
                     "Keep the picture at 4:3 with black bars in a window of any shape; False stretches it to "
                     "the window");
    own.default_bool("IntegerScaling", false,
                     "Scale the picture by the largest whole multiple of its lines that fits the window");
    own.default_bool("SmoothScaling", false,
                     "Filter the picture linearly when it is scaled up; False keeps the nearest pixel");
    own.default_int("CropOverscan", 0,
                    "Pixels cut from each edge of the picture (of its 640-pixel-wide raster) before scaling, "
                    "0 to 64");
    own.default_bool("ViAntiAlias", true,
                     "Let the game use the video interface's edge anti-aliasing; False switches it off");
    own.default_bool("ViDivot", true, "Let the game use the video interface's divot filter; False switches it off");
    own.default_bool("ViGammaDither", true,
                     "Let the game use the video interface's gamma dither; False switches it off");
    own.save_if_created();

    screen.keep_aspect = own.get_bool("KeepAspect");
    screen.integer_scaling = own.get_bool("IntegerScaling");
    screen.smooth_scaling = own.get_bool("SmoothScaling");
    // The bound comes from the presenter, while the help text above spells the range out; the two
    // must agree.
    screen.crop_overscan = own.get_int("CropOverscan", 0, presenter_max_crop_overscan);
    gl_presenter_configure(screen);

    core_config config{};
    // Clamping comes before the cast, so -1 becomes 0, one thread per hardware thread, and not a
    // huge unsigned count.
    config.num_workers = static_cast<uint32_t>(own.get_int("NumWorkers", 0, max_workers));
    config.vi_mode = own.get_int("ViMode", 0, 3);
    config.tv_fading = own.get_bool("TvFading");
    config.trace_enabled = own.get_bool("Trace");
    config.vi_anti_alias = own.get_bool("ViAntiAlias");
    config.vi_divot = own.get_bool("ViDivot");
    config.vi_gamma_dither = own.get_bool("ViGammaDither");
    core_set_pending_config(config);
}
