// Loads a video plugin the way the host does and prints what it reports.
#include <mupen64plus/m64p_common.h>
#include <mupen64plus/m64p_types.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

const char usage_text[] = "usage: quarnel-plugin-info [PLUGIN.so]   (default ./mupen64plus-video-quarnel.so)\n";

} // namespace

int main(int argc, char** argv)
{
    const char* path = "./mupen64plus-video-quarnel.so";
    for (int i = 1; i < argc; i++) {
        // Tested before the argument count, so "a.so --help" still prints the usage text and
        // returns 0.
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage_text, stdout);
            return 0;
        }
        // "a.so b.so" stops at the second argument, while a lone "-x" is an unknown option. Usage
        // errors return 2, load errors 1.
        if (argv[i][0] == '-' || i > 1) {
            std::fprintf(stderr, "quarnel-plugin-info: %s: %s\n%s", i > 1 ? "more than one plugin given" : "unknown option",
                         argv[i], usage_text);
            return 2;
        }
        path = argv[i];
    }
    // RTLD_NOW resolves the functions at load, so a missing one is reported here rather than at a
    // later call.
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
    // Versions pack one byte each for minor and patch: 0x020509 prints as 2.5.9. The name may lie
    // inside the library, so printing comes before dlclose.
    std::printf("%s: type %d, version %d.%d.%d, API %d.%d.%d, capabilities %d\n", name ? name : "(no name)",
                static_cast<int>(type), version >> 16, (version >> 8) & 0xff, version & 0xff, api >> 16,
                (api >> 8) & 0xff, api & 0xff, caps);
    dlclose(lib);
    return 0;
}
