#include "host_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char usage_text[] =
    "usage: quarnel-host ROM [--frames N] [--png FILE] [--workers N] [--vi-mode 0|1|2|3] [--tv-fading]\n"
    "                        [--trace] [--window] [--gfx PLUGIN.so] [--rsp PLUGIN.so] [--timeout SECONDS]\n"
    "                        [--dump-rdram FILE] [--dump-vi FILE] [--verbose]\n";

[[noreturn]] void usage_error(const char* what, const char* arg)
{
    std::fprintf(stderr, "quarnel-host: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", usage_text);
    std::exit(2);
}

int parse_int(const char* option, const char* text, int min_value, int max_value)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min_value || v > max_value) {
        std::fprintf(stderr, "quarnel-host: %s needs a number from %d to %d, not \"%s\"\n", option, min_value,
                     max_value, text);
        std::exit(2);
    }
    return static_cast<int>(v);
}

} // namespace

host_options parse_host_options(int argc, char** argv)
{
    host_options o;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage_error("missing value for", a);
            return argv[++i];
        };
        if (!std::strcmp(a, "--frames"))
            o.frames = parse_int(a, value(), 1, 1000000);
        else if (!std::strcmp(a, "--png"))
            o.png = value();
        else if (!std::strcmp(a, "--workers"))
            o.workers = parse_int(a, value(), -1000000, 1000000); // the plugin clamps
        else if (!std::strcmp(a, "--vi-mode"))
            o.vi_mode = parse_int(a, value(), -1000000, 1000000); // the plugin clamps
        else if (!std::strcmp(a, "--tv-fading"))
            o.tv_fading = true;
        else if (!std::strcmp(a, "--trace"))
            o.trace = true;
        else if (!std::strcmp(a, "--window"))
            o.window = true;
        else if (!std::strcmp(a, "--gfx"))
            o.gfx = value();
        else if (!std::strcmp(a, "--rsp"))
            o.rsp = value();
        else if (!std::strcmp(a, "--timeout"))
            o.timeout_seconds = parse_int(a, value(), 1, 86400);
        else if (!std::strcmp(a, "--dump-rdram"))
            o.dump_rdram = value();
        else if (!std::strcmp(a, "--dump-vi"))
            o.dump_vi = value();
        else if (!std::strcmp(a, "--verbose"))
            o.verbose = true;
        else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (a[0] == '-')
            usage_error("unknown option", a);
        else if (o.rom.empty())
            o.rom = a;
        else
            usage_error("more than one ROM given", a);
    }
    if (o.rom.empty())
        usage_error("no ROM given", nullptr);
    return o;
}
