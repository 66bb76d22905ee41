/*
 * Runs the host program as a child process and gathers its exit status, output and leftover
 * temporary files into one result. Starting and waiting are separate steps so that a test can
 * signal the child in between. They share only the directory, which holds the output log and the
 * .tmp directory, so one directory serves one run at a time. The rest makes scratch directories,
 * counts differing pixels and builds paths.
 */
#include "host_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

fs::path host_tmp_dir(const fs::path& dir) { return dir / ".tmp"; }

pid_t start_host(const std::vector<std::string>& args, const fs::path& dir)
{
    fs::path log = dir / ".host-output";
    std::error_code ec;
    fs::remove_all(host_tmp_dir(dir), ec);
    fs::create_directories(host_tmp_dir(dir), ec);
    std::vector<std::string> argv_strings{QUARNEL_HOST_PATH};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    // These pointers refer into argv_strings, which must not change from here until execv.
    std::vector<char*> argv;
    for (auto& s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string tmp = host_tmp_dir(dir).string();
    // A failed fork returns -1 to the caller, and wait_host then keeps the default status of -1.
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit leaves without running the parent's exit handlers or flushing its copied stdio
        // buffers.
        if (fd < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        setenv("TMPDIR", tmp.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

host_result wait_host(pid_t pid, const fs::path& dir)
{
    host_result result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            result.exit_status = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.signal_number = WTERMSIG(status);
    }
    std::ifstream in(dir / ".host-output");
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(host_tmp_dir(dir), ec))
        result.left_in_tmp.push_back(e.path().filename().string());
    return result;
}

host_result run_host(const std::vector<std::string>& args, const fs::path& dir)
{
    return wait_host(start_host(args, dir), dir);
}

scratch_dir::scratch_dir()
{
    std::string pattern = (fs::temp_directory_path() / "quarnel-host-test.XXXXXX").string();
    // mkdtemp writes the chosen name into pattern. If it fails, dir_ stays empty and the
    // destructor removes nothing.
    if (mkdtemp(pattern.data()))
        dir_ = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

int64_t count_differences(const rgb_picture& a, const rgb_picture& b)
{
    // Pictures of unequal size count the pixels of both: 2 x 2 against 3 x 1 gives 4 + 3 = 7.
    if (a.width != b.width || a.height != b.height)
        return static_cast<int64_t>(a.width) * a.height + static_cast<int64_t>(b.width) * b.height;
    int64_t n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
            n++;
    return n;
}

std::string own_rom_path(const std::string& name) { return std::string(QUARNEL_ROM_DIR) + "/" + name + ".z64"; }
std::string reference_path(const std::string& name)
{
    return std::string(QUARNEL_REFERENCE_DIR) + "/" + name + ".png";
}
