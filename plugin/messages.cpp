#include "plugin/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void default_error(const char* text)
{
    std::fprintf(stderr, "RDP: fatal error: %s\n", text);
    std::fflush(stderr);
    // A fatal error must never look like success to the caller.
    std::exit(1);
}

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
