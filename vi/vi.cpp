/*
 * Video interface entry points that draw nothing: both prepare calls return false, and vi_init
 * zeroes vi_last_mode.
 */
#include "vi/vi.h"

int32_t vi_last_mode = 0;

void vi_init(const core_config*, const host_services*, const screen_interface*) { vi_last_mode = 0; }
bool rdp_update() { return false; }
void vi_lines_filtered() {}
void vi_end_filtered() {}
bool vi_start_unfiltered() { return false; }
void vi_lines_unfiltered() {}
void vi_end_unfiltered() {}
void vi_clear_picture() {}
