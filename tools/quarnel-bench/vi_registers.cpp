#include "tools/quarnel-bench/vi_registers.h"

namespace {

void ntsc_timing(uint32_t (&regs)[14])
{
    regs[3] = 2;            // VI_INTR
    regs[5] = 0x03E52239;   // VI_BURST
    regs[7] = 0x00000C15;   // VI_H_SYNC
    regs[8] = 0x0C150C15;   // VI_LEAP
    regs[9] = 0x006C02EC;   // VI_H_START: 108 .. 748
    regs[10] = 0x00230203;  // VI_V_START: 35 .. 515
    regs[11] = 0x000E0204;  // VI_V_BURST
}

} // namespace

void vi_ntsc_320x240(uint32_t (&regs)[14], uint32_t control, uint32_t origin)
{
    ntsc_timing(regs);
    regs[0] = control;
    regs[1] = origin;
    regs[2] = 320;
    regs[4] = 0;     // VI_V_CURRENT
    regs[6] = 0x20D; // VI_V_SYNC: 525 half-lines, progressive
    regs[12] = 0x200; // VI_X_SCALE: half a pixel per output pixel
    regs[13] = 0x400; // VI_Y_SCALE: one row per line
}

void vi_ntsc_640x480i(uint32_t (&regs)[14], uint32_t control, uint32_t origin, uint32_t field)
{
    ntsc_timing(regs);
    regs[0] = control | vi_control::serrate;
    regs[1] = origin + (field & 1) * 640 * 2; // the odd field starts one row down
    regs[2] = 640;
    regs[4] = field & 1;
    regs[6] = 0x20C; // 524 half-lines: interlaced
    regs[12] = 0x400; // one pixel per output pixel
    regs[13] = 0x800; // two rows per field line
}
