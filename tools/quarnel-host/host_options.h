// Command-line options of quarnel-host.
#pragma once
#include <optional>
#include <string>

struct host_options {
    std::string rom;
    int frames = 60;
    std::string png;
    std::optional<int> workers;
    std::optional<int> vi_mode;
    bool tv_fading = false;
    bool trace = false;
    bool window = false;
    std::string gfx;          // empty: the plugin beside the executable
    std::string rsp;          // empty: the default high-level RSP plugin
    int timeout_seconds = 60;
    std::string dump_rdram;
    std::string dump_vi;
    bool verbose = false;
};

// Parses argv; on a usage error prints one line and exits with status 2.
host_options parse_host_options(int argc, char** argv);
