// Runs one ROM through the Mupen64Plus core with the Quarnel plugin attached.
#pragma once
#include "host_options.h"

// Returns the process exit status (0 success, 1 failure); failures print one line.
int run_host(const host_options& options);
