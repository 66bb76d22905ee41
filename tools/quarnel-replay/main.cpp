// quarnel-replay: plays a "DPT1" trace back through the rendering core without the
// game, and writes the pictures, the final RDRAM and the time it took.
#include "plugin/messages.h"
#include "tools/quarnel-replay/color_image.h"
#include "tools/quarnel-replay/headless_host.h"
#include "tools/quarnel-replay/png_frame.h"
#include "tools/quarnel-replay/replay_player.h"
#include "tools/quarnel-replay/trace_listing.h"
#include "tools/quarnel-replay/trace_reader.h"
#include "tools/quarnel-replay/trace_stats.h"
#include "tools/quarnel-replay/trace_steps.h"
#include "vi/screenshot.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* usage_text =
    "usage: quarnel-replay TRACE.dpt [--workers N] [--vi-mode 0|1|2|3] [--tv-fading]\n"
    "                      [--frames DIR] [--bmp] [--dump-rdram FILE] [--repeat K] [--quiet]\n"
    "                      [--list] [--stop-after N] [--image FILE] [--step FIRST..LAST --image-dir DIR]\n"
    "                      [--stats]\n";

// The plugin's own limit (its NumWorkers setting).
constexpr uint32_t max_workers = 64;

// The defaults mean "not asked for": an empty path turns its output off, and the largest
// stop_after means no limit.
struct options {
    std::string trace;
    uint32_t workers = 0;
    int32_t vi_mode = 0;
    bool tv_fading = false;
    std::string frames_dir;
    bool bmp = false;
    std::string dump_file;
    uint32_t repeat = 1;
    bool quiet = false;
    bool list = false;
    uint64_t stop_after = std::numeric_limits<uint64_t>::max();
    std::string image_file;
    bool step = false;
    uint64_t step_first = 0, step_last = 0;
    std::string image_dir;
    bool stats = false;
};

// Exit status 2 marks a command line that cannot be used; fail() ends with 1 for errors in the
// work itself.
[[noreturn]] void usage_error(const std::string& text)
{
    std::fprintf(stderr, "quarnel-replay: %s\n%s", text.c_str(), usage_text);
    std::exit(2);
}

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "quarnel-replay: %s\n", text.c_str());
    std::exit(1);
}

// Accepts a whole decimal number from 0 to max and leaves *out alone otherwise. The limit is 32
// bits wide, so the final cast loses nothing.
bool parse_number(const char* text, uint32_t max, uint32_t* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    // "12x" is refused because end stops at the x. strtoull accepts a minus sign and wraps the
    // value round, so the sign is tested separately.
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > max)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

options parse_options(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Moves i on to the value, so the loop does not see it as an option. Even a value that
        // starts with a dash is taken as it is.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage_error(a + " needs a value");
            return argv[++i];
        };
        uint32_t n = 0;
        if (a == "--workers") {
            if (!parse_number(value(), max_workers, &n))
                usage_error("--workers takes a count from 0 to 64");
            o.workers = n;
        } else if (a == "--vi-mode") {
            if (!parse_number(value(), 3, &n))
                usage_error("--vi-mode takes 0, 1, 2 or 3");
            o.vi_mode = static_cast<int32_t>(n);
        } else if (a == "--tv-fading") {
            o.tv_fading = true;
        } else if (a == "--frames") {
            o.frames_dir = value();
        } else if (a == "--bmp") {
            o.bmp = true;
        } else if (a == "--dump-rdram") {
            o.dump_file = value();
        } else if (a == "--repeat") {
            // At least one play is needed: the first supplies the counts for the summary, and the
            // last the RDRAM dump.
            if (!parse_number(value(), 1000000, &n) || n == 0)
                usage_error("--repeat takes a count of at least 1");
            o.repeat = n;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--stop-after") {
            // Parsed with a 32-bit limit, so no typed number can equal the 64-bit maximum that
            // stands for no limit.
            if (!parse_number(value(), std::numeric_limits<uint32_t>::max(), &n))
                usage_error("--stop-after takes a record number");
            o.stop_after = n;
        } else if (a == "--image") {
            o.image_file = value();
        } else if (a == "--step") {
            std::string range = value();
            // For "5..9" dots is 1, and the parts are "5" and "9". In "..9" the first part is
            // empty, which parse_number refuses. The order is compared only after both parts have
            // parsed.
            size_t dots = range.find("..");
            uint32_t first = 0, last = 0;
            if (dots == std::string::npos ||
                !parse_number(range.substr(0, dots).c_str(), std::numeric_limits<uint32_t>::max(), &first) ||
                !parse_number(range.substr(dots + 2).c_str(), std::numeric_limits<uint32_t>::max(), &last) ||
                first > last)
                usage_error("--step takes a range of record numbers FIRST..LAST");
            o.step = true;
            o.step_first = first;
            o.step_last = last;
        } else if (a == "--image-dir") {
            o.image_dir = value();
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-') {
            usage_error("unknown option " + a);
        } else if (o.trace.empty()) {
            // A lone "-" also gets here, as the option test needs more than one character.
            o.trace = a;
        } else {
            usage_error("more than one trace file given");
        }
    }
    if (o.trace.empty())
        usage_error("no trace file given");
    if (o.bmp && o.frames_dir.empty())
        usage_error("--bmp needs --frames DIR");
    // True when just one of the two is given, as each is useless without the other; o.step then
    // tells which one is missing.
    if (o.step != !o.image_dir.empty())
        usage_error(o.step ? "--step needs --image-dir DIR" : "--image-dir needs --step FIRST..LAST");
    return o;
}

// --quiet: the core's warnings and debug lines are dropped; fatal errors still end the run.
[[noreturn]] void quiet_error(const char* text) { msg_fatal_exit(text); }
void quiet_drop(const char*) {}
const message_sink quiet_sink = {quiet_error, quiet_drop, quiet_drop};

std::string frame_path(const std::string& dir, uint32_t frame, const char* extension)
{
    char name[32];
    // Padding to five digits makes names sort in frame order up to 99999: frame 7 is
    // frame-00007.png. The largest 32-bit number still fits the buffer.
    std::snprintf(name, sizeof name, "frame-%05u.%s", static_cast<unsigned>(frame), extension);
    return (std::filesystem::path(dir) / name).string();
}

// The dump file is created before the run, so that a path that cannot be written
// is refused at once.
std::FILE* create_dump(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail(path + ": cannot create: " + std::strerror(errno));
    return f;
}

// Writes the dump and closes the file, whether or not the write worked.
void write_dump(std::FILE* f, const std::string& path, const std::vector<uint8_t>& dump)
{
    errno = 0;
    // The flush brings out errors that buffering would hide until the close. Their errno is saved
    // at once, because fclose may change it; the close supplies a reason only if all went well
    // before.
    bool ok = std::fwrite(dump.data(), 1, dump.size(), f) == dump.size() && std::fflush(f) == 0;
    int reason = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        reason = errno;
    }
    if (!ok)
        fail(path + ": write error: " + std::strerror(reason ? reason : EIO));
}

// Creates the directory if need be and makes sure that files can be made in it.
void check_output_directory(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        fail(dir + ": cannot create the directory: " + ec.message());
    // mkstemp replaces the six X in place, so it needs a writable string. It creates a file with
    // an unused name, so the probe cannot overwrite anything.
    std::string probe = (std::filesystem::path(dir) / ".quarnel-replay-XXXXXX").string();
    int fd = mkstemp(probe.data());
    if (fd < 0)
        fail(dir + ": cannot write into the directory: " + std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
}

// The core's screenshot writer warns and goes on when it cannot write: a BMP frame
// that is missing or shorter than its header says ends the run.
void check_bmp_frame(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail(path + ": not written: " + std::strerror(errno));
    uint8_t header[6] = {};
    const bool have_header = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    // A BMP file holds its own size in bytes 2 to 5, lowest byte first: 36 10 0E 00 is 0xE1036, or
    // 921654 bytes. The top byte is widened to unsigned before its shift, which could overflow an
    // int.
    const long expected = have_header ? static_cast<long>(header[2] | (header[3] << 8) | (header[4] << 16) |
                                                          (static_cast<uint32_t>(header[5]) << 24))
                                      : -1;
    if (!have_header || size != expected)
        fail(path + ": short write: " + std::to_string(size) + " of " +
             (have_header ? std::to_string(expected) : std::string("at least 6")) + " bytes");
}

} // namespace

// Bad arguments and output paths are dealt with before the first play, as a replay may take long.
// With --list the trace is only printed. Otherwise it is played o.repeat times: the first play
// carries the callbacks that write pictures and statistics, the last yields the RDRAM dump, and
// all of them are timed.
int main(int argc, char** argv)
{
    options o = parse_options(argc, argv);
    if (o.quiet)
        msg_set_sink(&quiet_sink);

    dpt_trace trace;
    dpt_error error;
    if (!dpt_load(o.trace, trace, error))
        fail(o.trace + ": byte " + std::to_string(error.offset) + ": " + error.message);

    // Record numbers past the end: one line, as for any other value that does not fit.
    const uint64_t records = trace.commands + trace.vi_records + trace.rdram_records;
    // The count is made signed before 1 is taken off, so an empty trace reads 0..-1 and not a huge
    // number.
    auto past_the_end = [&](const std::string& option) {
        std::fprintf(stderr, "quarnel-replay: %s: %s has records 0..%lld only\n", option.c_str(), o.trace.c_str(),
                     static_cast<long long>(records) - 1);
        std::exit(2);
    };
    if (o.stop_after != std::numeric_limits<uint64_t>::max() && o.stop_after >= records)
        past_the_end("--stop-after " + std::to_string(o.stop_after));
    // Only the start of the range has to exist; its end may lie beyond the last record.
    if (o.step && o.step_first >= records)
        past_the_end("--step " + std::to_string(o.step_first) + ".." + std::to_string(o.step_last));

    if (o.list) {
        // Static because stdout goes on using the buffer until the program exits, after main's
        // locals are gone. setvbuf has to come before the first output.
        static char buffer[1 << 16];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        list_trace(trace, stdout, o.stop_after);
        // fflush reports only its own failure; ferror also catches a write that failed while the
        // list was printed.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            fail("standard output: write error");
        return 0;
    }

    if (o.step) {
        std::error_code ec;
        std::filesystem::create_directories(o.image_dir, ec);
        if (ec)
            fail(o.image_dir + ": cannot create the directory: " + ec.message());
    }
    trace_stats stats(stdout);

    if (!o.frames_dir.empty())
        check_output_directory(o.frames_dir);
    std::FILE* dump = o.dump_file.empty() ? nullptr : create_dump(o.dump_file);
    // Path of the BMP asked for but not yet checked. It lives outside the loop because callbacks
    // set in a play's options share it by reference.
    std::string pending_bmp;

    std::vector<double> seconds;
    replay_result first;
    for (uint32_t play = 0; play < o.repeat; play++) {
        // Built anew for each play, so the callbacks of the first do not carry over and slow the
        // timed ones.
        replay_options ro;
        ro.trace_name = o.trace;
        ro.num_workers = o.workers;
        ro.vi_mode = o.vi_mode;
        ro.tv_fading = o.tv_fading;
        // With --repeat 3 only play 2 makes the dump, so write_dump runs once and closes the file
        // once.
        ro.dump_rdram = !o.dump_file.empty() && play + 1 == o.repeat;
        ro.stop_after = o.stop_after;
        if (play == 0 && (o.stats || o.step || o.bmp)) {
            ro.after_record = [&](const dpt_record& record, uint64_t index, const headless_host&) {
                // The check waits until the screenshot name is empty again, the sign that the
                // request has been taken up. Looking earlier would fail on a file not yet written.
                if (!pending_bmp.empty() && record.tag == 'V' && screenshot_name[0] == 0) {
                    check_bmp_frame(pending_bmp);
                    pending_bmp.clear();
                }
                std::string message;
                if (o.step && !write_step_image(record, index, o.step_first, o.step_last, o.image_dir, &message))
                    fail(message);
                if (o.stats)
                    stats.after_record(record);
            };
        }
        if (play == 0 && (o.stats || !o.image_file.empty())) {
            // The colour image has to be read in this callback, while the host still exists,
            // because it comes from the live render state and RDRAM and not from the replay's
            // result.
            ro.at_end = [&](const headless_host&) {
                std::string message;
                if (!o.image_file.empty() && !write_color_image_png(o.image_file, &message))
                    fail(message);
                if (o.stats)
                    stats.end();
            };
        }
        // Pictures are written from the first play only; later plays are for timing.
        if (play == 0 && !o.frames_dir.empty() && !o.bmp) {
            ro.on_frame = [&](const uint32_t* picture, int32_t width, int32_t height, uint32_t frame) {
                std::string message;
                if (!write_png_frame(frame_path(o.frames_dir, frame, "png"), picture, width, height, &message))
                    fail(message);
            };
        }
        if (play == 0 && o.bmp) {
            // The request is made ahead of the update that it should capture, hence the number of
            // the next frame. The path is noted for the check in after_record.
            ro.before_update = [&](uint32_t next_frame) {
                std::string path = frame_path(o.frames_dir, next_frame, "bmp");
                if (!vi_request_screenshot(path.c_str()))
                    fail(path + ": name too long for the screenshot writer");
                pending_bmp = path;
            };
        }

        // A steady clock is not moved by changes to the system time. For the first play the
        // measured time includes the work of its callbacks, such as writing pictures.
        auto start = std::chrono::steady_clock::now();
        replay_result r = replay_play(trace, ro);
        auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
        if (play == 0)
            first = r;
        if (ro.dump_rdram)
            write_dump(dump, o.dump_file, r.rdram_dump);
    }

    // The seconds are the sum over all plays, while the counts come from the first alone. --quiet
    // drops this line but not the totals of --stats.
    if (!o.quiet) {
        double total = 0;
        for (double s : seconds)
            total += s;
        std::printf("frames=%u commands=%llu rdram_records=%llu seconds=%.6f", first.frames,
                    static_cast<unsigned long long>(first.commands),
                    static_cast<unsigned long long>(first.rdram_records), total);
        if (o.repeat > 1) {
            std::vector<double> sorted = seconds;
            std::sort(sorted.begin(), sorted.end());
            size_t n = sorted.size();
            // An even count has no middle element, so the two nearest are averaged: 0.2, 0.3, 0.5
            // and 0.9 give 0.4.
            double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
            std::printf(" median_seconds=%.6f min_seconds=%.6f", median, sorted[0]);
        }
        std::printf("\n");
    }
    // The totals come last, so that their machine-readable line ends the output.
    if (o.stats)
        stats.write_totals();
    return 0;
}
