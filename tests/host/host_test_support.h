// Running quarnel-host from tests and comparing its pictures.
#pragma once
#include "png_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

struct host_result {
    int exit_status = -1;   // the process's exit status, or -1 when it did not exit normally
    int signal_number = 0;  // the signal that ended it, if one did
    std::string output;     // stdout and stderr
    std::vector<std::string> left_in_tmp; // what it left in its temporary directory
};

// Runs quarnel-host with the given arguments, working directory `dir`, and TMPDIR
// pointing at dir/.tmp (emptied first).
host_result run_host(const std::vector<std::string>& args, const std::filesystem::path& dir);
// The same in two steps: start it, then wait for it.
pid_t start_host(const std::vector<std::string>& args, const std::filesystem::path& dir);
host_result wait_host(pid_t pid, const std::filesystem::path& dir);
// The host's temporary directory for runs in `dir`.
std::filesystem::path host_tmp_dir(const std::filesystem::path& dir);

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
