/*
 * Turns the command line into a host_options value or ends the process. parse_host_options walks
 * the arguments once, fetching an option's value from the next argument when it needs one, and
 * checks what depends on several options after the loop. Bad input prints the reason and the usage
 * on stderr and exits with 2, so a caller only gets options that passed these checks.
 */
#include "host_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char usage_text[] =
    "usage: quarnel-host ROM [--frames N] [--png FILE] [--screenshot-at N] [--workers N] [--vi-mode 0|1|2|3]\n"
    "                        [--tv-fading] [--trace] [--window] [--osd] [--gfx PLUGIN.so] [--rsp PLUGIN.so]\n"
    "                        [--timeout SECONDS] [--dump-rdram FILE] [--dump-vi FILE] [--rss-every N] [--verbose]\n"
    "                        [--set Section[Name]=Value ...]\n";

// arg may be null; the colon before it is then left out too.
[[noreturn]] void usage_error(const char* what, const char* arg)
{
    std::fprintf(stderr, "quarnel-host: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", usage_text);
    std::exit(2);
}

int parse_int(const char* option, const char* text, int min_value, int max_value)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Rejects text without digits, trailing characters such as "12x", and values out of range. A
    // number too large for long is capped by strtol at the limit of the type, which the range test
    // also refuses.
    if (end == text || *end != '\0' || v < min_value || v > max_value) {
        std::fprintf(stderr, "quarnel-host: %s needs a number from %d to %d, not \"%s\"\n%s", option, min_value,
                     max_value, text, usage_text);
        std::exit(2);
    }
    return static_cast<int>(v);
}

// Section[Name]=Value, each part non-empty but the value.
bool parse_assignment(const char* text, config_assignment& out)
{
    // The closing bracket is searched for from the opening one on, and the value is all that
    // follows "]=": "A[b]=c=d" gives section A, name b and value "c=d". On failure out is left
    // unchanged.
    const char* open = std::strchr(text, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    if (!open || !close || open == text || close == open + 1 || close[1] != '=')
        return false;
    out.section.assign(text, open);
    out.name.assign(open + 1, close);
    out.value = close + 2;
    return true;
}

} // namespace

host_options parse_host_options(int argc, char** argv)
{
    host_options o;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Moves i on, so the loop does not see the value again as an argument. The value is taken
        // as it stands, even with a leading dash: "--frames -5" reaches parse_int and fails its
        // range.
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
            o.workers = parse_int(a, value(), 0, 64);
        else if (!std::strcmp(a, "--vi-mode"))
            o.vi_mode = parse_int(a, value(), 0, 3);
        else if (!std::strcmp(a, "--screenshot-at"))
            o.screenshot_at = parse_int(a, value(), 1, 1000000);
        else if (!std::strcmp(a, "--osd"))
            o.osd = true;
        else if (!std::strcmp(a, "--set")) {
            config_assignment c;
            const char* text = value();
            if (!parse_assignment(text, c))
                usage_error("--set needs Section[Name]=Value, not", text);
            // Repeated --set options add up in the order given, whereas for other options with a
            // value the last one counts.
            o.settings.push_back(c);
        }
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
        else if (!std::strcmp(a, "--rss-every"))
            o.rss_every = parse_int(a, value(), 1, 1000000);
        else if (!std::strcmp(a, "--verbose"))
            o.verbose = true;
        else if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(usage_text, stdout);
            // Help ends the run at once with success, before later arguments or a missing ROM are
            // looked at.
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
    // Checked after the loop because --frames may follow --screenshot-at. The last frame itself is
    // allowed.
    if (o.screenshot_at && *o.screenshot_at > o.frames)
        usage_error("--screenshot-at is after the last frame", nullptr);
    return o;
}
