// Fuzz target: an arbitrary RDP command list, run through ProcessRDPList from
// RDRAM or DMEM on a freshly started core with one worker and then with
// several, each run followed by a screen update in every VI mode; RDRAM and the
// hidden bits after the list must be the same in both runs unless the list draws
// on the random source or a fatal message ended a run. The input format is
// described in fuzz_inputs.h.
#include "fuzz_host.h"
#include "fuzz_inputs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    fuzz_input::run_commands(fuzz_host::instance(), data, size, [](auto&& fn) { return fuzz_guard(fn); },
                             [](const char* what, uint32_t workers) {
                                 std::fprintf(stderr,
                                              "fuzz_commands: %s after the list differ between one worker and %u "
                                              "workers (the list uses no random source)\n",
                                              what, static_cast<unsigned>(workers));
                                 std::abort();
                             });
    return 0;
}
