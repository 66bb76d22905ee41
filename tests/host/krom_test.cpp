// The public-domain homebrew RDP/VI test ROMs against their published screenshots.
// The framebuffer is cut out of the RDRAM dump at the VI origin and width and compared
// with the screenshot: the top five bits of each channel for 16-bit framebuffers, all
// eight for 32-bit ones. The manifest's `expected` column says what a faithful rendering
// gives: `identical` ROMs must match exactly, `rows` ROMs must match when every
// screenshot row may come from a framebuffer row up to 4 above or below (rows that such a
// shift brings in from beyond the framebuffer's top or bottom are not compared, see
// krom_compare.h), `differs` ROMs are reported only.
#include "host_test_support.h"
#include "krom_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct krom_entry {
    std::string name, rom, png, rsp, reference, expected;
    int fb_bpp = 16, fb_width = 0, fb_height = 0, frames = 30;
};

// The differences stay at -1 until a comparison has been made, so a ROM that failed to run cannot
// pass for one with 0 differences.
struct krom_outcome {
    bool ran = false;
    std::string problem;
    int64_t exact_differences = -1;
    int64_t row_differences = -1;
    int64_t beyond_edge = 0;
    int64_t pixels = 0;
};

// Empty fields between separators are kept, which holds the columns in step with the header, but
// an empty field at the end of the line is dropped: "a,,b," split at commas gives "a", "" and "b".
std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, sep))
        fields.push_back(f);
    return fields;
}

std::vector<krom_entry> read_manifest(const fs::path& path)
{
    std::vector<krom_entry> entries;
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line, '\t');
        if (header.empty()) {
            header = f;
            continue;
        }
        // Columns are found by their header name, so their order in the manifest is free. A column
        // that is absent, or a line too short to reach it, gives an empty string.
        auto field = [&](const char* name) {
            auto it = std::find(header.begin(), header.end(), name);
            size_t i = static_cast<size_t>(it - header.begin());
            return it != header.end() && i < f.size() ? f[i] : std::string();
        };
        krom_entry e;
        e.name = field("name");
        e.rom = field("rom");
        e.png = field("png");
        e.rsp = field("rsp");
        e.reference = field("reference");
        e.expected = field("expected");
        e.fb_bpp = std::atoi(field("fb_bpp").c_str());
        std::sscanf(field("fb_size").c_str(), "%dx%d", &e.fb_width, &e.fb_height);
        e.frames = std::atoi(field("frames").c_str());
        if (!e.name.empty())
            entries.push_back(e);
    }
    return entries;
}

// Reads pairs of a name and a hexadecimal value, passing over other registers. Origin and width
// are masked to their low 24 and 12 bits, and the result is true only when both were present.
bool read_vi_dump(const fs::path& path, uint32_t& origin, uint32_t& width)
{
    std::ifstream in(path);
    std::string name, value;
    bool have_origin = false, have_width = false;
    while (in >> name >> value) {
        uint32_t v = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        if (name == "VI_ORIGIN_REG") {
            origin = v & 0xFFFFFF;
            have_origin = true;
        } else if (name == "VI_WIDTH_REG") {
            width = v & 0xFFF;
            have_width = true;
        }
    }
    return have_origin && have_width;
}

// Runs one ROM and compares its dump with the screenshot. Each early return sets problem and
// leaves ran false, which the test reports and counts as a failure for ROMs expected to match.
krom_outcome run_krom(const krom_entry& e, const fs::path& dir)
{
    krom_outcome o;
    fs::path rom = fs::path(QUARNEL_KROM_DIR) / e.rom;
    std::vector<std::string> args{rom.string(), "--frames", std::to_string(e.frames), "--timeout", "300",
                                  "--dump-rdram", (dir / "rdram.bin").string(), "--dump-vi", (dir / "vi.txt").string()};
    // Any other value in this column leaves the host with its default RSP plugin.
    if (e.rsp == "lle") {
        args.push_back("--rsp");
        args.push_back(QUARNEL_RSP_LLE_PATH);
    }
    host_result r = run_host(args, dir);
    if (r.exit_status != 0) {
        o.problem = "quarnel-host failed: " + r.output.substr(0, 300);
        return o;
    }
    std::ifstream in(dir / "rdram.bin", std::ios::binary);
    std::vector<uint8_t> rdram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t origin = 0, width = 0;
    if (!read_vi_dump(dir / "vi.txt", origin, width)) {
        o.problem = "no VI register dump";
        return o;
    }
    rgb_picture shot;
    std::string error;
    if (!read_png((fs::path(QUARNEL_KROM_DIR) / e.png).string(), shot, &error)) {
        o.problem = error;
        return o;
    }
    o.ran = true;
    // The view keeps a reference to rdram, which must outlive it. The row width is what the
    // program set in the VI register, while height and depth come from the manifest.
    framebuffer_view fb{rdram, origin, static_cast<int>(width), e.fb_height, e.fb_bpp};
    screenshot_comparison c = compare_screenshot(fb, shot);
    o.pixels = c.pixels;
    o.exact_differences = c.exact_differences;
    o.row_differences = c.row_differences;
    o.beyond_edge = c.beyond_edge;
    return o;
}

TEST(Krom, ScreenshotsOfTheManifest)
{
    fs::path manifest = fs::path(QUARNEL_KROM_DIR) / "manifest.tsv";
    if (!fs::exists(manifest))
        GTEST_SKIP() << "no homebrew test ROMs at " << QUARNEL_KROM_DIR;
    std::vector<krom_entry> entries = read_manifest(manifest);
    ASSERT_FALSE(entries.empty());
    std::vector<krom_outcome> outcomes(entries.size());
    std::atomic<size_t> next{0};
    // Half the hardware threads, kept between 1 and 8: 4 threads give 2 runners and 32 give 8. An
    // unknown count is reported as 0 and still gives one runner.
    unsigned parallel = std::max(1u, std::min(8u, std::thread::hardware_concurrency() / 2));
    std::vector<std::thread> runners;
    for (unsigned t = 0; t < parallel; t++)
        runners.emplace_back([&] {
            // The atomic increment hands each index to exactly one runner. The outcomes vector
            // already has its full size, so runners write separate elements and need no lock.
            for (size_t i; (i = next++) < entries.size();) {
                // Each ROM gets its own directory, because the dumps, the output log and the
                // host's temporary directory have fixed names and parallel runs would overwrite
                // each other's.
                scratch_dir dir;
                outcomes[i] = run_krom(entries[i], dir.path());
            }
        });
    // The outcomes may be read only after every runner has been joined.
    for (auto& t : runners)
        t.join();

    // Known differences, each explained. These programs draw before their first
    // Sync_Full, so they run with the default worker count (one per hardware
    // thread). Random alpha-compare thresholds come from each worker's own random
    // sequence, so a picture that uses them depends on the worker count.
    struct known_difference {
        const char* name;
        const char* reason;
    };
    static const known_difference known[] = {
        {"AlphaCompare", "dithered alpha-compare thresholds come from each worker's random sequence"},
    };
    // A known difference is accepted only below this bound: with 8 hardware threads up to 7
    // unmatched pixels pass and 8 fail, and with one thread none are allowed.
    const long long worker_bound = std::max(1u, std::thread::hardware_concurrency());
    auto known_reason = [&](const std::string& name) -> const char* {
        for (const known_difference& k : known)
            if (name == k.name)
                return k.reason;
        return nullptr;
    };

    int identical = 0, rows = 0, reported = 0;
    std::vector<std::string> failures, notes;
    for (size_t i = 0; i < entries.size(); i++) {
        const krom_entry& e = entries[i];
        const krom_outcome& o = outcomes[i];
        const char* result = "reported";
        // The exact match is tested first because it implies the other: row differences are
        // counted among the exact ones, so 0 exact means 0 by rows. ROMs that did not run fall
        // through to "reported".
        if (o.ran && o.exact_differences == 0) {
            identical++;
            result = "identical";
        } else if (o.ran && o.row_differences == 0) {
            rows++;
            result = "rows-aligned";
        } else {
            reported++;
        }
        std::printf("krom: %-45s expected %-9s %-12s %lld differing, %lld after row alignment, %lld beyond the edge "
                    "(of %lld)%s%s\n",
                    e.name.c_str(), e.expected.c_str(), result, static_cast<long long>(o.exact_differences),
                    static_cast<long long>(o.row_differences), static_cast<long long>(o.beyond_edge),
                    static_cast<long long>(o.pixels),
                    o.problem.empty() ? "" : ": ", o.problem.c_str());
        // For the same reason a ROM expected to match by rows also passes when it is identical.
        bool ok = e.expected == "identical" ? o.ran && o.exact_differences == 0
                  : e.expected == "rows"    ? o.ran && o.row_differences == 0
                                            : true;
        // The exemption needs a finished run. A listed ROM that failed to start has -1 row
        // differences, which would otherwise pass as being below the bound.
        if (!ok && o.ran && known_reason(e.name) && o.row_differences < worker_bound) {
            std::printf("krom: %s: known difference (%s)\n", e.name.c_str(), known_reason(e.name));
            ok = true;
        }
        if (!ok)
            failures.push_back(e.name);
        // An unexpectedly good result is only noted, so that the manifest can be brought up to
        // date, and does not fail the test.
        if (e.expected == "differs" && o.ran && o.exact_differences == 0)
            notes.push_back(e.name);
    }
    for (const auto& n : notes)
        std::printf("krom: note: %s is expected to differ but came out identical\n", n.c_str());
    std::printf("krom: %zu ROMs, %d identical, %d rows-aligned, %d reported\n", entries.size(), identical, rows,
                reported);
    std::fflush(stdout);
    std::string list;
    for (const auto& f : failures)
        list += " " + f;
    // The verdict comes once, after all ROMs have been printed, so one mismatch does not hide the
    // results of the others.
    EXPECT_TRUE(failures.empty()) << failures.size() << " ROMs do not match as expected:" << list;
}

} // namespace
