#include "plugin/plugin_state.h"

// Front-end settings arrive with the host configuration section.
void plugin_load_settings() {}
