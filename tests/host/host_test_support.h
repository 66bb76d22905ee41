// Running quarnel-host from tests and comparing its pictures.
#pragma once
#include "png_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct host_result {
    int exit_status = -1; // the process's exit status, or -1 when it did not exit normally
    std::string output;   // stdout and stderr
};

// Runs quarnel-host with the given arguments, working directory `dir`.
host_result run_host(const std::vector<std::string>& args, const std::filesystem::path& dir);

// A fresh directory under the system's temporary directory, removed with the object.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    std::filesystem::path dir_;
};

// Number of pixels that differ (every pixel when the sizes differ).
int64_t count_differences(const rgb_picture& a, const rgb_picture& b);

std::string own_rom_path(const std::string& name);
std::string reference_path(const std::string& name);
