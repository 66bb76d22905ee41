// quarnel-make-sample: records the sample scene as a trace, the way a game run
// with tracing switched on would, and optionally dumps the RDRAM of that live run.
#include "tools/quarnel-replay/headless_host.h"
#include "tools/quarnel-replay/sample_scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char usage_text[] = "usage: quarnel-make-sample OUT.dpt [--dump-rdram FILE]\n";

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "quarnel-make-sample: %s\n", text.c_str());
    std::exit(1);
}

// Exit status 2 sets a bad command line apart from a failure at run time, which leaves through
// fail with 1.
[[noreturn]] void usage_error(const std::string& text)
{
    std::fprintf(stderr, "quarnel-make-sample: %s\n%s", text.c_str(), usage_text);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::string out, dump;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--dump-rdram") {
            if (i + 1 >= argc)
                usage_error("--dump-rdram needs a value");
            // Made absolute now because the working directory changes before the file is opened.
            // The increment also keeps the loop from reading the value as the output file.
            dump = fs::absolute(argv[++i]).string();
        } else if (a.size() > 1 && a[0] == '-') {
            usage_error("unknown option " + a);
        } else if (!out.empty()) {
            usage_error("more than one output file given");
        } else {
            out = fs::absolute(a).string();
        }
    }
    if (out.empty())
        usage_error("no output file given");

    // The recorder writes into the working directory: record in a fresh one.
    std::string dir_template = (fs::temp_directory_path() / "quarnel-sample-XXXXXX").string();
    if (!mkdtemp(dir_template.data()))
        fail("cannot create a temporary directory");
    // mkdtemp has replaced the XXXXXX in place, so only now does the string hold the real
    // directory name.
    fs::path dir = dir_template;
    fs::path old_cwd = fs::current_path();
    fs::current_path(dir);

    {
        headless_host host;
        sample_scene_record(host, 1);
        if (!dump.empty()) {
            std::vector<uint8_t> bytes = host.dump_rdram();
            std::FILE* f = std::fopen(dump.c_str(), "wb");
            // The tests run left to right and stop at the first failure. fclose is one of them
            // because buffered bytes may be written only there, so a full disk can show up that
            // late.
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
                fail(dump + ": cannot write");
        }
    }

    // Leaves the temporary directory before it is deleted below.
    fs::current_path(old_cwd);
    fs::path recorded = dir / (std::string(sample_scene_rom_name) + "_0000.dpt");
    std::error_code ec;
    // With ec the copy reports a failure instead of throwing, so the temporary directory is
    // removed first and the error raised after.
    fs::copy_file(recorded, out, fs::copy_options::overwrite_existing, ec);
    fs::remove_all(dir);
    if (ec)
        fail(out + ": " + ec.message());
    return 0;
}
