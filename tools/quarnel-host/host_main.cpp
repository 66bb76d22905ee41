// quarnel-host: runs a ROM through Debian's Mupen64Plus core with the Quarnel video plugin,
// headlessly (offscreen OpenGL) or in a window, and saves the picture and the memory.
#include "host_options.h"
#include "host_run.h"

#if defined(__SANITIZE_ADDRESS__)
// The core and Mesa leak a little at exit; that is not ours to report.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) { return run_host(parse_host_options(argc, argv)); }
