// Loads a video plugin the way the host does and prints what it reports.
#include <mupen64plus/m64p_common.h>
#include <mupen64plus/m64p_types.h>

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "./mupen64plus-video-quarnel.so";
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "quarnel-plugin-info: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    auto get_version = reinterpret_cast<ptr_PluginGetVersion>(dlsym(lib, "PluginGetVersion"));
    if (!get_version) {
        std::fprintf(stderr, "quarnel-plugin-info: %s has no PluginGetVersion\n", path);
        return 1;
    }
    m64p_plugin_type type{};
    int version = 0, api = 0, caps = 0;
    const char* name = nullptr;
    get_version(&type, &version, &api, &name, &caps);
    std::printf("%s: type %d, version %d.%d.%d, API %d.%d.%d, capabilities %d\n", name ? name : "(no name)",
                static_cast<int>(type), version >> 16, (version >> 8) & 0xff, version & 0xff, api >> 16,
                (api >> 8) & 0xff, api & 0xff, caps);
    dlclose(lib);
    return 0;
}
