// Fuzz target: the fourteen VI registers and a small framebuffer, through the
// filtered and unfiltered paths in every VI mode, with tracing off and on. The
// input format is described in fuzz_inputs.h.
#include "fuzz_host.h"
#include "fuzz_inputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    fuzz_input::run_vi(fuzz_host::instance(), data, size, [](auto&& fn) { return fuzz_guard(fn); });
    return 0;
}
