// Fuzz target: an arbitrary RDP command list, run through ProcessRDPList from
// RDRAM or DMEM on a freshly started core, followed by a screen update. The
// input format is described in fuzz_inputs.h.
#include "fuzz_host.h"
#include "fuzz_inputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    fuzz_input::run_commands(fuzz_host::instance(), data, size, [](auto&& fn) { return fuzz_guard(fn); });
    return 0;
}
