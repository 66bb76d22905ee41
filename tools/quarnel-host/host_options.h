// Command-line options of quarnel-host.
#pragma once
#include <optional>
#include <string>
#include <vector>

// One --set Section[Name]=Value.
struct config_assignment {
    std::string section, name, value;
};

struct host_options {
    std::string rom;
    int frames = 60;
    std::string png;
    std::optional<int> workers;
    std::optional<int> vi_mode;
    bool tv_fading = false;
    bool trace = false;
    bool window = false;
    std::string gfx;          // empty: the plugin beside the executable; a bare name: in the plugin directory
    std::string rsp;          // empty: the default high-level RSP plugin; a bare name: in the plugin directory
    int timeout_seconds = 60;
    std::string dump_rdram;
    std::string dump_vi;
    bool verbose = false;
    std::optional<int> screenshot_at; // asks the core for a screenshot of this frame
    bool osd = false;                 // the core's on-screen display on
    int rss_every = 0;                // prints "rss FRAME KIB" on stdout every this many frames (0: never)
    std::vector<config_assignment> settings;
};

// Parses argv; an invalid command line prints what is wrong and the usage, and exits
// with status 2.
host_options parse_host_options(int argc, char** argv);
