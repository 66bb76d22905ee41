// The player's switches for the VI's edge anti-aliasing, divot filter and gamma
// dither: switched off, the filter does nothing whatever VI_CONTROL asks for; on
// (the default), the registers decide as before.
#include "vi_support.h"

#include "core/core_config.h"
#include "core/lifecycle.h"
#include "plugin/host_services.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t fb_origin = 0x100000;

// Colours that differ from pixel to pixel, about a third of them partly covered,
// so that every filter has something to change.
uint16_t mixed_pixel(uint32_t i)
{
    uint32_t h = i * 2654435761u;
    return rgba5551((h >> 27) & 31, (h >> 19) & 31, (h >> 11) & 31, (h % 3) != 0);
}

enum class filter_switch { anti_alias, divot, gamma_dither };

struct switch_case {
    const char* name;
    filter_switch which;
    uint32_t control_asking;  // VI_CONTROL with the filter asked for
    uint32_t control_without; // the same without it
};

void PrintTo(const switch_case& c, std::ostream* os) { *os << c.name; }

const switch_case switch_cases[] = {
    {"anti_alias", filter_switch::anti_alias, vi_type16 | vi_aa_mode(0), vi_type16 | vi_aa_mode(2)},
    {"divot", filter_switch::divot, vi_type16 | vi_aa_mode(0) | vi_divot_bit, vi_type16 | vi_aa_mode(0)},
    {"gamma_dither", filter_switch::gamma_dither, vi_type16 | vi_aa_mode(2) | vi_gamma_dither_bit,
     vi_type16 | vi_aa_mode(2)},
    {"gamma_dither_with_gamma", filter_switch::gamma_dither,
     vi_type16 | vi_aa_mode(2) | vi_gamma_bit | vi_gamma_dither_bit, vi_type16 | vi_aa_mode(2) | vi_gamma_bit},
};

// One screen update of the mixed framebuffer with the given control word, on a
// fresh core with one switch off or all on.
std::vector<uint32_t> picture(uint32_t control, const filter_switch* off)
{
    fake_host h;
    core_config c{};
    c.num_workers = 1;
    if (off) {
        c.vi_anti_alias = *off != filter_switch::anti_alias;
        c.vi_divot = *off != filter_switch::divot;
        c.vi_gamma_dither = *off != filter_switch::gamma_dither;
    }
    core_init(c, &plugin_host_services(), &fake_host::recording_screen());
    for (uint32_t i = 0; i < 640 * 241; i++)
        rdram_write16((fb_origin >> 1) + i, mixed_pixel(i));
    set_ntsc_640x240(h, fb_origin);
    h.vi[VI_CONTROL] = control;
    core_update_screen();
    const recorded_screen& s = fake_host::screen_log;
    EXPECT_EQ(s.uploads, 1);
    return s.last_picture;
}

class ViFilterSwitch : public testing::TestWithParam<switch_case> {};

TEST_P(ViFilterSwitch, OffMeansTheFilterDoesNothing)
{
    const switch_case& c = GetParam();
    const std::vector<uint32_t> asked = picture(c.control_asking, nullptr);
    const std::vector<uint32_t> without = picture(c.control_without, nullptr);
    const std::vector<uint32_t> switched_off = picture(c.control_asking, &c.which);
    ASSERT_FALSE(without.empty());
    EXPECT_NE(asked, without) << "the filter changes nothing on this framebuffer";
    EXPECT_EQ(switched_off, without);
}

INSTANTIATE_TEST_SUITE_P(Filters, ViFilterSwitch, testing::ValuesIn(switch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A switch off touches only its own filter: the others still act.
TEST(ViFilterSwitches, EachSwitchLeavesTheOtherFiltersOn)
{
    const uint32_t everything = vi_type16 | vi_aa_mode(0) | vi_divot_bit | vi_gamma_dither_bit;
    const filter_switch divot_off = filter_switch::divot;
    const filter_switch dither_off = filter_switch::gamma_dither;
    EXPECT_EQ(picture(everything, &divot_off), picture(everything & ~vi_divot_bit, nullptr));
    EXPECT_EQ(picture(everything, &dither_off), picture(everything & ~vi_gamma_dither_bit, nullptr));
}

} // namespace
