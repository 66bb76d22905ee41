// The plugin's private copy of the host's GFX_INFO record.
#pragma once
#include <mupen64plus/m64p_plugin.h>

// The copy made by InitiateGFX (all members zero before).
GFX_INFO& plugin_gfx_info();
