// Texture loads while a trace is recorded: the RDRAM records cover exactly the
// words that each loaded row's groups read, so that a replay loads the same
// texels, also for rows whose last group reaches past their last texel, rows
// near the end of RDRAM and rows that run past the top of the address space.
#include "core/core_config.h"
#include "core/lifecycle.h"
#include "core/trace.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct rdram_range {
    uint32_t index, count;
    bool operator==(const rdram_range&) const = default;
};

std::ostream& operator<<(std::ostream& os, const rdram_range& r)
{
    return os << "(0x" << std::hex << r.index << ", " << std::dec << r.count << ")";
}

uint32_t le32(const std::vector<uint8_t>& f, size_t at)
{
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

class TextureLoadTrace : public ::testing::Test {
protected:
    fake_host host;
    fs::path old_cwd, dir;

    void SetUp() override
    {
        old_cwd = fs::current_path();
        std::string templ = (fs::temp_directory_path() / "quarnel-loadtrace-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        fs::current_path(dir);
        host.start(1);
    }

    void TearDown() override
    {
        core_close();
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }

    void set_tracing(bool on)
    {
        core_config c{};
        c.num_workers = 1;
        c.trace_enabled = on;
        core_set_pending_config(c);
        host.run_list({0x29000000, 0});
    }

    // Words that differ from whatever an earlier trace in this process recorded.
    void fill(uint32_t byte_address, uint32_t words)
    {
        static uint32_t salt = 0;
        salt++;
        for (uint32_t i = 0; i < words; i++)
            host.put_word(byte_address + 4 * i, (salt * 0x9E3779B9u) ^ (i * 0x01000193u) ^ 0x80000000u);
    }

    // The RDRAM records of the one trace file, checking their words against RDRAM.
    std::vector<rdram_range> rdram_records()
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        if (files.size() != 1)
            return {};
        std::ifstream in(files[0], std::ios::binary);
        std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<rdram_range> out;
        size_t pos = 8;
        while (pos < f.size()) {
            if (f[pos] == 'C') {
                pos += 2 + 4 * size_t(f[pos + 1]);
            } else if (f[pos] == 'V') {
                pos += 57;
            } else if (f[pos] == 'R') {
                rdram_range r{le32(f, pos + 1), le32(f, pos + 5)};
                for (uint32_t i = 0; i < r.count; i++)
                    EXPECT_EQ(le32(f, pos + 9 + 4 * i), host.word(4 * (r.index + i))) << "word " << i;
                out.push_back(r);
                pos += 9 + 4 * size_t(r.count);
            } else {
                ADD_FAILURE() << "unknown record tag " << int(f[pos]);
                break;
            }
        }
        return out;
    }
};

} // namespace

TEST_F(TextureLoadTrace, RecordsTheWordsEveryRowReads)
{
    fill(0x201000, 16);
    fill(0x202000, 16);
    fill(0x7FF000, 1024);
    fill(0, 2);
    set_tracing(true);
    ASSERT_TRUE(trace_is_open());
    host.run_list({
        // One 16-bit texel at 0x201002: its group reads bytes 0x201002..0x201009.
        0x3D100000, 0x201002,            // Set_Texture_Image RGBA 16-bit, 1 texel wide
        0x35100000 | (1 << 9), 0,         // Set_Tile 0: RGBA 16-bit, one TMEM word per row
        0x34000000, 0,                    // Load_Tile 0: texel (0, 0)
        // Three 32-bit texels at 0x202000: two groups, bytes 0x202000..0x20200F.
        0x3D180000 | 2, 0x202000,         // Set_Texture_Image RGBA 32-bit, 3 texels wide
        0x35180000 | (1 << 9), 0,         // Set_Tile 0: RGBA 32-bit
        0x34000000, (2 << 2) << 12,       // Load_Tile 0: texels 0..2 of row 0
        // 512 8-bit texels from 0x7FFF00: the words past the end of RDRAM are left out.
        0x3D880000, 0x7FFF00,             // Set_Texture_Image I 8-bit
        0x35880000, 0,                    // Set_Tile 0: I 8-bit
        0x33000000, 511 << 12,            // Load_Block 0: texels 0..511
        // 4095 8-bit texels ending at the last byte of RDRAM.
        0x3D880000, 0x7FF000,             // Set_Texture_Image I 8-bit
        0x33000000, 4094 << 12,           // Load_Block 0: texels 0..4094, dxt 0
        // 16 8-bit texels from 0xFFFFF8: the second group's address wraps to 0.
        0x3D880000, 0xFFFFF8,             // Set_Texture_Image I 8-bit
        0x33000000, 15 << 12,             // Load_Block 0: texels 0..15
    });
    set_tracing(false);
    const std::vector<rdram_range> expected = {
        {0x201000 / 4, 3},
        {0x202000 / 4, 4},
        {0x7FFF00 / 4, 64},
        {0x7FF000 / 4, 1024},
        {0, 2},
    };
    EXPECT_EQ(rdram_records(), expected);
}
