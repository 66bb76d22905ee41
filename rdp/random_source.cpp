/*
 * Keeps one flag per state command, replaced only by that command or a reset, so commands must
 * arrive in order.
 */
#include "rdp/random_source.h"

#include "rdp/command_table.h"

bool random_source_watch::after(const uint32_t* w)
{
    switch (rdp_command_id(w[0])) {
    case 0x2f: { // Set_Other_Modes
        const uint32_t rgb_dither_sel = (w[0] >> 6) & 3, alpha_dither_sel = (w[0] >> 4) & 3;
        const bool dither_alpha_en = (w[1] >> 1) & 1, alpha_compare_en = w[1] & 1;
        // The last term needs both low bits of w[1]: 3 satisfies it, 1 or 2 does not.
        modes_draw = rgb_dither_sel == 2 || alpha_dither_sel == 2 || (dither_alpha_en && alpha_compare_en);
        break;
    }
    case 0x3c: // Set_Combine: NOISE as the first RGB input of either cycle
        combiner_draws = ((w[0] >> 20) & 15) == 7 || ((w[0] >> 5) & 15) == 7;
        break;
    default:
        break;
    }
    return modes_draw || combiner_draws;
}
