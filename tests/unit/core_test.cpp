// Core control: start-up defaults, the screen-update cycle and restart.
#include "fake_host.h"

#include "core/parallel.h"
#include "core/trace.h"
#include "rdp/rdp_state.h"
#include "vi/vi.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Core, StartAndCloseOpenAndCloseTheScreenOnce)
{
    fake_host h;
    h.start(1);
    EXPECT_TRUE(core_is_open());
    EXPECT_EQ(fake_host::screen_log.opens, 1);
    core_close();
    EXPECT_FALSE(core_is_open());
    EXPECT_EQ(fake_host::screen_log.closes, 1);
    core_close(); // a second close does nothing
    EXPECT_EQ(fake_host::screen_log.closes, 1);
}

TEST(Core, ZeroWorkersMeansOnePerHardwareThread)
{
    fake_host h;
    h.start(0);
    // The standard lets hardware_concurrency return 0 when the count is unknown; one worker is
    // expected then.
    uint32_t hw = std::thread::hardware_concurrency();
    EXPECT_EQ(worker_count.load(), hw == 0 ? 1u : hw);
}

TEST(Core, RenderStateStartsFromItsDefaults)
{
    fake_host h;
    h.start(1);
    const rdp_state& st = rdp_current();
    // The upper left corner starts beyond the lower right, so the box is empty. 0x2000 is also
    // more than a 12-bit scissor field can carry, which tells the default from a value set by a
    // command.
    EXPECT_EQ(st.regs.scissor_xh, 0x2000);
    EXPECT_EQ(st.regs.scissor_yh, 0x2000);
    EXPECT_EQ(st.regs.scissor_xl, 0);
    EXPECT_EQ(st.regs.scissor_yl, 0);
    EXPECT_EQ(st.regs.derived_stale, 1);
    EXPECT_NE(st.fb.fb_write_fn, nullptr);
    EXPECT_NE(st.fb.fb_fill_fn, nullptr);
    EXPECT_EQ(st.worker_id, 0u);
}

TEST(Core, RestartResetsTraceIndexAndHiddenBits)
{
    fake_host h;
    h.start(1);
    // Both values are moved off their start values, 3 and 0, so the checks after the second start
    // fail unless the restart resets them.
    rdram_write_hidden(100, 0);
    trace_index = 5;
    core_close();
    h.start(1);
    EXPECT_EQ(trace_index, 0u);
    EXPECT_EQ(rdram_read_hidden(100), 3);
}
