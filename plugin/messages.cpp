#include "plugin/messages.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

[[noreturn]] void msg_fatal_exit(const char* text)
{
    // Workers that meet the same fault together: the first one reports it and
    // ends the process, the others wait for that.
    static std::atomic<bool> reporting{false};
    if (reporting.exchange(true))
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fprintf(stderr, "RDP: fatal error: %s\n", text);
    // A fatal error must never look like success to the caller. It may come on
    // any worker while the others wait for it: the process ends at once, without
    // the static destructors (which would wait for the workers), once every open
    // file (a trace being recorded) is flushed.
    std::fflush(nullptr);
    std::_Exit(1);
}

namespace {

[[noreturn]] void default_error(const char* text) { msg_fatal_exit(text); }

void default_warning(const char* text)
{
    std::fprintf(stderr, "RDP: warning: %s\n", text);
    std::fflush(stderr);
}

void default_debug(const char* text)
{
    static const bool enabled = std::getenv("QUARNEL_DEBUG") != nullptr;
    if (enabled) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

const message_sink default_sink = {default_error, default_warning, default_debug};
const message_sink* current_sink = &default_sink;

} // namespace

const message_sink* msg_set_sink(const message_sink* sink)
{
    const message_sink* previous = current_sink;
    current_sink = sink ? sink : &default_sink;
    return previous;
}

void msg_error(const char* format, ...)
{
    char text[msg_buffer_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    current_sink->error(text);
    std::abort(); // a sink's error must not return
}

void msg_warning(const char* format, ...)
{
    char text[msg_buffer_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    current_sink->warning(text);
}

void msg_debug(const char* format, ...)
{
    char text[msg_buffer_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    current_sink->debug(text);
}
