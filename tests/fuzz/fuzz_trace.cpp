// Fuzz target: a "DPT1" trace file, read by the replay tool's reader and, when
// it checks out, played back by its player through a freshly started core. The
// input is described in fuzz_trace_input.h.
#include "fuzz_host.h"
#include "fuzz_trace_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    fuzz_host::instance();
    fuzz_input::run_trace(data, size, [](auto&& fn) { return fuzz_guard(fn); }, &fuzz_host_services());
    return 0;
}
