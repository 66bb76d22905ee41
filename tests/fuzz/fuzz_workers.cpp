// Fuzz target: a command list as fuzz_commands takes it, without its random
// sources, drawn with one worker and with three; RDRAM and the hidden bits
// after the list must be the same. The input format is described in
// fuzz_inputs.h.
#include "fuzz_host.h"
#include "fuzz_inputs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_host::instance().check_memory_comparison();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_install_message_hook();
    fuzz_input::run_workers(fuzz_host::instance(), data, size, [](auto&& fn) { return fuzz_guard(fn); },
                            [](const char* what) {
                                std::fprintf(stderr,
                                             "fuzz_workers: %s after the list differ between one worker and "
                                             "three workers\n",
                                             what);
                                std::abort();
                            });
    return 0;
}
