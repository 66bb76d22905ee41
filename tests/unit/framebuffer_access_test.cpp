// Framebuffer pixel access: the pixel formats in RDRAM, the hidden bits and the
// stored coverage of every pixel size.
#include "fake_host.h"
#include "rdp/pipeline/framebuffer.h"
#include "rdp/rdp_state.h"

#include <gtest/gtest.h>

#include <random>

namespace {

class Framebuffer : public ::testing::Test {
protected:
    fake_host h;
    rdp_state* st = nullptr;
    void SetUp() override
    {
        h.start(1);
        st = &rdp_current();
    }
    void image(uint32_t size, uint32_t address, uint32_t format = 0)
    {
        st->regs.fb_size = size;
        st->regs.fb_address = address;
        st->regs.fb_format = format;
        st->regs.fb_width = 320;
        framebuffer_select(*st);
    }
};

TEST_F(Framebuffer, StoredCoverageByCvgDest)
{
    struct cvg_case {
        int32_t cvg_dest, blend_en, coverage, memory_coverage, stored;
    };
    const cvg_case cases[] = {
        {0, 0, 8, 5, 7}, // clamp without blending: coverage - 1, saturated on bit 3
        {0, 0, 1, 5, 0},
        {0, 0, 0, 5, 7}, // -1 has bit 3 set
        {0, 0, 6, 0, 5},
        {0, 1, 5, 4, 7}, // clamp with blending: 9 has bit 3 set
        {0, 1, 3, 2, 5},
        {1, 1, 5, 4, 1}, // wrap
        {1, 0, 5, 4, 1},
        {1, 0, 8, 7, 7},
        {2, 0, 0, 0, 7}, // zap
        {2, 1, 3, 1, 7},
        {3, 1, 8, 2, 2}, // save
        {3, 0, 0, 6, 6},
    };
    image(3, 0x1000);
    for (const cvg_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cvg_dest " << c.cvg_dest << " blend " << c.blend_en << " cvg "
                                          << c.coverage << " mem " << c.memory_coverage);
        EXPECT_EQ(fb_stored_coverage(c.cvg_dest, c.blend_en, c.coverage, c.memory_coverage), c.stored);
        // And as a 32-bit write stores it, in bits 7..5.
        st->modes.cvg_dest = c.cvg_dest;
        st->fb.fb_write_fn(*st, 0, 0, 0, 0, c.blend_en, static_cast<uint32_t>(c.coverage),
                           static_cast<uint32_t>(c.memory_coverage));
        EXPECT_EQ(h.word(0x1000), static_cast<uint32_t>(c.stored) << 5);
    }
}

// The table the specialised renderers look the stored coverage up in holds
// fb_stored_coverage of every cvg_dest, blend_en, coverage (0..15) and stored
// coverage (0..7).
TEST(FramebufferCoverageTable, EveryEntryIsTheStoredCoverage)
{
    for (int32_t cvg_dest = 0; cvg_dest < 4; cvg_dest++)
        for (int32_t blend_en = 0; blend_en < 2; blend_en++)
            for (uint32_t coverage = 0; coverage < 16; coverage++)
                for (uint32_t memory_coverage = 0; memory_coverage < 8; memory_coverage++)
                    ASSERT_EQ(fb_stored_coverage_in(fb_stored_coverage_row(cvg_dest), blend_en, coverage,
                                                    memory_coverage),
                              static_cast<uint32_t>(fb_stored_coverage(cvg_dest, blend_en,
                                                                       static_cast<int32_t>(coverage),
                                                                       static_cast<int32_t>(memory_coverage))))
                        << "cvg_dest " << cvg_dest << " blend_en " << blend_en << " coverage " << coverage
                        << " memory_coverage " << memory_coverage;
}

TEST_F(Framebuffer, Write16Rgba5551WithHiddenCoverage)
{
    image(2, 0x2000);
    st->modes.cvg_dest = 2; // zap: stored coverage 7
    fb_write_16(*st, 3, 255, 255, 255, 0, 8, 0);
    EXPECT_EQ(h.halfword(0x2006), 0xffff);
    EXPECT_EQ(rdram_read_hidden(0x1003), 3);
    st->modes.cvg_dest = 3; // save: stored coverage = memory coverage 3
    fb_write_16(*st, 3, 255, 255, 255, 0, 8, 3);
    EXPECT_EQ(h.halfword(0x2006), 0xfffe);
    EXPECT_EQ(rdram_read_hidden(0x1003), 3);
    fb_write_16(*st, 4, 0x88, 0x44, 0x27, 0, 8, 4); // top five bits of each channel
    EXPECT_EQ(h.halfword(0x2008), (0x11 << 11) | (0x08 << 6) | (0x04 << 1) | 1);
    EXPECT_EQ(rdram_read_hidden(0x1004), 0);
    EXPECT_EQ(h.halfword(0x2006), 0xfffe); // the neighbour is untouched
}

TEST_F(Framebuffer, Write16IntensityLayoutClearsHiddenBits)
{
    image(2, 0x2000, 4);
    st->modes.cvg_dest = 3;
    fb_write_16(*st, 0, 0xab, 0x12, 0x34, 0, 8, 5);
    EXPECT_EQ(h.halfword(0x2000), 0xaba0);
    EXPECT_EQ(rdram_read_hidden(0x1000), 0);
}

TEST_F(Framebuffer, Write32PixelAndHiddenBitsFromGreen)
{
    image(3, 0x3000);
    st->modes.cvg_dest = 2;
    fb_write_32(*st, 1, 0x12, 0x81, 0x56, 0, 8, 0);
    EXPECT_EQ(h.word(0x3004), 0x128156e0u);
    EXPECT_EQ(rdram_read_hidden(0x1802), 3); // upper halfword
    EXPECT_EQ(rdram_read_hidden(0x1803), 0); // lower halfword
    fb_write_32(*st, 1, 0x12, 0x80, 0x56, 0, 8, 0);
    EXPECT_EQ(rdram_read_hidden(0x1802), 0);
}

TEST_F(Framebuffer, Write8StoresRedAndHiddenBitsOnOddBytesOnly)
{
    image(1, 0x4000);
    rdram_write_hidden(0x2000, 2);
    fb_write_8(*st, 0, 0x81, 0, 0, 0, 8, 0); // even byte: hidden bits untouched
    EXPECT_EQ(h.byte(0x4000), 0x81);
    EXPECT_EQ(rdram_read_hidden(0x2000), 2);
    fb_write_8(*st, 1, 0x43, 0, 0, 0, 8, 0);
    EXPECT_EQ(h.byte(0x4001), 0x43);
    EXPECT_EQ(rdram_read_hidden(0x2000), 3);
    fb_write_8(*st, 1, 0x42, 0, 0, 0, 8, 0);
    EXPECT_EQ(rdram_read_hidden(0x2000), 0);
}

TEST_F(Framebuffer, FourBitImagesAreNotDrawable)
{
    image(0, 0x5000);
    h.put_word(0x5000, 0xffffffff);
    fb_write_4(*st, 2, 0xff, 0xff, 0xff, 0, 8, 7);
    EXPECT_EQ(h.word(0x5000), 0xffff00ffu);
    EXPECT_EQ(rdram_read_hidden(0x2801), 3);
    uint32_t cvg = 0;
    fb_read_4(*st, 0, &cvg);
    EXPECT_EQ(cvg, 7u);
    EXPECT_EQ(st->px.memory_color.r, 0);
    EXPECT_EQ(st->px.memory_color.a, 0xe0);
    EXPECT_EQ(pipeline_crashed.load(), 0);
    fb_fill_4(*st, 0);
    EXPECT_EQ(pipeline_crashed.load(), 1);
    EXPECT_EQ(h.word(0x5000), 0xffff00ffu);
}

TEST_F(Framebuffer, Fill8TakesTheByteOfTheFillWordAtTheSameAddress)
{
    image(1, 0x100);
    st->regs.fill_color = 0x11223345;
    for (uint32_t p = 0; p < 4; p++)
        fb_fill_8(*st, p);
    EXPECT_EQ(h.byte(0x100), 0x11);
    EXPECT_EQ(h.byte(0x101), 0x22);
    EXPECT_EQ(h.byte(0x102), 0x33);
    EXPECT_EQ(h.byte(0x103), 0x45);
    EXPECT_EQ(rdram_read_hidden(0x80), 0); // odd byte 0x22
    EXPECT_EQ(rdram_read_hidden(0x81), 3); // odd byte 0x45
    image(1, 0x103);
    fb_fill_8(*st, 0);
    fb_fill_8(*st, 1);
    EXPECT_EQ(h.byte(0x103), 0x45);
    EXPECT_EQ(h.byte(0x104), 0x11);
}

TEST_F(Framebuffer, Fill16TakesTheHalfOfTheFillWordByHalfwordParity)
{
    image(2, 0x202); // pixel 0 is an odd halfword
    st->regs.fill_color = 0xf80107c0;
    for (uint32_t p = 0; p < 3; p++)
        fb_fill_16(*st, p);
    EXPECT_EQ(h.halfword(0x202), 0x07c0);
    EXPECT_EQ(h.halfword(0x204), 0xf801);
    EXPECT_EQ(h.halfword(0x206), 0x07c0);
    EXPECT_EQ(rdram_read_hidden(0x101), 0);
    EXPECT_EQ(rdram_read_hidden(0x102), 3);
    EXPECT_EQ(rdram_read_hidden(0x103), 0);
}

TEST_F(Framebuffer, Fill32StoresTheWordAndHiddenBitsFromBits16And0)
{
    struct fill_case {
        uint32_t color;
        uint8_t hi, lo;
    };
    const fill_case cases[] = {{0x00010001, 3, 3}, {0x12345678, 0, 0}, {0x00010000, 3, 0}, {0xfffeffff, 0, 3}};
    image(3, 0x300);
    for (const fill_case& c : cases) {
        st->regs.fill_color = c.color;
        fb_fill_32(*st, 2);
        EXPECT_EQ(h.word(0x308), c.color);
        EXPECT_EQ(rdram_read_hidden(0x184), c.hi);
        EXPECT_EQ(rdram_read_hidden(0x185), c.lo);
    }
}

TEST_F(Framebuffer, Read16RgbaAndIntensity)
{
    image(2, 0x600);
    rdram_write16_hidden(0x300, 0x07c1, 2);
    uint32_t cvg = 0;
    st->modes.image_read_en = 1;
    fb_read_16(*st, 0, &cvg);
    const color& c = st->px.memory_color;
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 0xf8);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 0xc0);
    EXPECT_EQ(cvg, 6u);
    st->modes.image_read_en = 0;
    fb_read_16(*st, 0, &cvg);
    EXPECT_EQ(c.g, 0xf8);
    EXPECT_EQ(c.a, 0xe0);
    EXPECT_EQ(cvg, 7u);

    rdram_write16(0x301, 0xffff); // no bit replication: 0x1f reads as 0xf8
    fb_read_16(*st, 1, &cvg);
    EXPECT_EQ(c.r, 0xf8);
    EXPECT_EQ(c.b, 0xf8);

    image(2, 0x600, 3);
    rdram_write16_hidden(0x300, 0xab60, 1);
    st->modes.image_read_en = 1;
    fb_read_16(*st, 0, &cvg);
    EXPECT_EQ(c.r, 0xab);
    EXPECT_EQ(c.g, 0xab);
    EXPECT_EQ(c.b, 0xab);
    EXPECT_EQ(cvg, 3u);
    EXPECT_EQ(c.a, 0x60);
}

TEST_F(Framebuffer, ReadPreFillsOnlyThePreMemoryColour)
{
    image(2, 0x600);
    rdram_write16(0x300, 0xf800);
    uint32_t cvg = 0;
    st->px.memory_color = color{1, 2, 3, 4};
    fb_read_pre_16(*st, 0, &cvg);
    EXPECT_EQ(st->px.pre_memory_color.r, 0xf8);
    EXPECT_EQ(st->px.memory_color.r, 1);
    EXPECT_EQ(st->px.memory_color.a, 4);
    image(3, 0x600);
    fb_read_pre_32(*st, 0, &cvg);
    EXPECT_EQ(st->px.pre_memory_color.r, 0xf8);
    image(1, 0x600);
    fb_read_pre_8(*st, 0, &cvg);
    EXPECT_EQ(st->px.pre_memory_color.g, 0xf8);
    EXPECT_EQ(st->px.memory_color.r, 1);
}

TEST_F(Framebuffer, Read32IgnoresTheFormatAndRead8IgnoresImageReadEn)
{
    h.put_word(0x700, 0x123456a5);
    uint32_t cvg = 0;
    for (uint32_t format : {0u, 2u}) {
        image(3, 0x700, format);
        st->modes.image_read_en = 1;
        fb_read_32(*st, 0, &cvg);
        EXPECT_EQ(st->px.memory_color.r, 0x12);
        EXPECT_EQ(st->px.memory_color.g, 0x34);
        EXPECT_EQ(st->px.memory_color.b, 0x56);
        EXPECT_EQ(st->px.memory_color.a, 0xa0);
        EXPECT_EQ(cvg, 5u);
        st->modes.image_read_en = 0;
        fb_read_32(*st, 0, &cvg);
        EXPECT_EQ(st->px.memory_color.a, 0xe0);
        EXPECT_EQ(cvg, 7u);
    }
    image(1, 0x700);
    for (int32_t read_en : {0, 1}) {
        st->modes.image_read_en = read_en;
        fb_read_8(*st, 1, &cvg);
        EXPECT_EQ(st->px.memory_color.r, 0x34);
        EXPECT_EQ(st->px.memory_color.b, 0x34);
        EXPECT_EQ(st->px.memory_color.a, 0xe0);
        EXPECT_EQ(cvg, 7u);
    }
}

TEST_F(Framebuffer, PixelsBeyondRdramAreDroppedAndReadAsZero)
{
    // The last 16-bit pixel of RDRAM, then one past it.
    image(2, 0x7ffffe);
    st->modes.cvg_dest = 2;
    st->modes.image_read_en = 1;
    fb_write_16(*st, 1, 255, 255, 255, 0, 8, 0);
    fb_fill_16(*st, 1);
    uint32_t cvg = 9;
    fb_read_16(*st, 1, &cvg);
    EXPECT_EQ(cvg, 0u);
    EXPECT_EQ(st->px.memory_color.r, 0);
    EXPECT_EQ(st->px.memory_color.a, 0);
    st->modes.image_read_en = 0;
    fb_read_16(*st, 1, &cvg);
    EXPECT_EQ(cvg, 7u);
    EXPECT_EQ(st->px.memory_color.a, 0xe0);
    fb_write_16(*st, 0, 255, 255, 255, 0, 8, 0); // the last one that exists
    EXPECT_EQ(h.halfword(0x7ffffe), 0xffff);

    image(3, 0x7ffffc);
    st->modes.image_read_en = 1;
    st->regs.fill_color = 0xffffffff;
    fb_fill_32(*st, 1);
    fb_write_32(*st, 1, 255, 255, 255, 0, 8, 0);
    fb_read_32(*st, 1, &cvg);
    EXPECT_EQ(cvg, 0u);
    image(1, 0x7fffff);
    fb_fill_8(*st, 1);
    fb_write_8(*st, 1, 255, 0, 0, 0, 8, 0);
    // Nothing beyond the 8 MiB was touched (the sanitizer builds check the host vector).

    // Addresses wrap at 16 MiB before the limit test.
    image(2, 0xfffffe);
    fb_write_16(*st, 1, 255, 255, 255, 0, 8, 0);
    EXPECT_EQ(h.halfword(0), 0xffff);
}

} // namespace

namespace {

// RDRAM and hidden bits as a fill leaves them.
std::pair<std::vector<uint32_t>, std::vector<uint8_t>> memory_of(const fake_host& h)
{
    return {std::vector<uint32_t>(h.rdram.begin(), h.rdram.end()), std::vector<uint8_t>(g_rdram.rdram_hidden, g_rdram.rdram_hidden + host_memory::rdram_bytes / 2)};
}

} // namespace

// A span fill leaves what filling its pixels one by one leaves: every size,
// both directions, odd and even starts, spans that run past the end of RDRAM
// and wrap at the top of the address space.
TEST_F(Framebuffer, SpanFillIsThePixelFillOfEachPixel)
{
    struct span_case {
        uint32_t size, address, first, count, step;
    };
    const span_case cases[] = {
        {2, 0x1000, 0, 64, 1},        {2, 0x1002, 3, 17, 1},          {2, 0x1000, 40, 33, ~0u},
        {2, 0x7ffff0, 0, 20, 1},      {2, 0xfffffc, 0, 6, 1},         {2, 0x1000, 2, 5, ~0u},
        {3, 0x2000, 1, 9, 1},         {3, 0x7ffff8, 0, 5, 1},         {1, 0x3001, 0, 11, 1},
        {1, 0x3000, 10, 7, ~0u},      {2, 0x4000, 0, 1, 1},
    };
    for (const span_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " address " << c.address << " first " << c.first
                                          << " count " << c.count << " step " << static_cast<int32_t>(c.step));
        auto reset = [&] {
            std::fill(h.rdram.begin(), h.rdram.end(), 0x5a5a5a5au);
            std::fill(g_rdram.rdram_hidden, g_rdram.rdram_hidden + host_memory::rdram_bytes / 2, uint8_t{1});
        };
        reset();
        image(c.size, c.address);
        st->regs.fill_color = 0xf80107c0;
        uint32_t p = c.first;
        for (uint32_t k = 0; k < c.count; k++, p += c.step)
            st->fb.fb_fill_fn(*st, p);
        const auto one_by_one = memory_of(h);
        reset();
        st->fb.fb_fill_span_fn(*st, c.first, c.count, c.step);
        EXPECT_TRUE(memory_of(h) == one_by_one);
    }
}

#if defined(__SSE2__)
namespace {

// A way into RDRAM holding one halfword and its hidden bits.
struct one_halfword {
    uint16_t value;
    uint8_t hidden;
    uint16_t read16(uint32_t) const { return value; }
    uint16_t read16_hidden(uint32_t, uint8_t* h) const
    {
        *h = hidden;
        return value;
    }
};

} // namespace

// A way into RDRAM that keeps the last halfword written and its hidden bits.
struct last_write {
    uint16_t* value;
    uint8_t* hidden;
    void write16_hidden(uint32_t, uint16_t v, uint8_t h) const
    {
        *value = v;
        *hidden = h;
    }
};

// Every value of each channel, the others at random, and every stored
// coverage: the RGBA 5551 layout keeps each channel's top five bits in its own
// field and the coverage's top bit in bit 0, its low bits hidden.
TEST(FramebufferWrite16, EveryChannelValueInItsField)
{
    std::mt19937 rng(16);
    auto byte = [&] { return static_cast<uint32_t>(rng() & 0xff); };
    uint16_t value = 0;
    uint8_t hidden = 0;
    const last_write memory{&value, &hidden};
    for (int channel = 0; channel < 3; channel++)
        for (uint32_t v = 0; v < 256; v++)
            for (uint32_t c = 0; c < 8; c++) {
                uint32_t rgb[3] = {byte(), byte(), byte()};
                rgb[channel] = v;
                fb_write16_pixel(0, 0, static_cast<int32_t>(rgb[0]), static_cast<int32_t>(rgb[1]),
                                 static_cast<int32_t>(rgb[2]), c, memory);
                ASSERT_EQ(value, ((rgb[0] >> 3) << 11) | ((rgb[1] >> 3) << 6) | ((rgb[2] >> 3) << 1) | (c >> 2))
                    << rgb[0] << "," << rgb[1] << "," << rgb[2] << " coverage " << c;
                ASSERT_EQ(hidden, c & 3);
            }
}

// The lanes form of the 16-bit read gives the scalar form's colour and
// coverage for every halfword and hidden value, in both formats, with and
// without image_read_en.
TEST(FramebufferLanes, Read16MatchesTheScalarForm)
{
    for (uint32_t format : {0u, 1u})
        for (int32_t image_read_en : {0, 1})
            for (uint32_t hidden = 0; hidden < 4; hidden++)
                for (uint32_t w = 0; w < 0x10000; w++) {
                    const one_halfword memory{static_cast<uint16_t>(w), static_cast<uint8_t>(hidden)};
                    color want{-1, -1, -1, -1}, got{-2, -2, -2, -2};
                    uint32_t want_coverage = 99, got_coverage = 98;
                    fb_read16_pixel<false>(0, format, image_read_en, want, want_coverage, memory);
                    fb_read16_pixel<true>(0, format, image_read_en, got, got_coverage, memory);
                    ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
                        << "halfword " << w << " hidden " << hidden << " format " << format << " image_read_en "
                        << image_read_en << ": " << got.r << "," << got.g << "," << got.b << "," << got.a
                        << " against " << want.r << "," << want.g << "," << want.b << "," << want.a;
                    ASSERT_EQ(got_coverage, want_coverage) << "halfword " << w << " hidden " << hidden;
                }
}
#endif
