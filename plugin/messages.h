// Reporting: fatal errors, warnings and debug lines. On Linux there is no message
// box, so each message becomes one line on stderr that carries its caption.
#pragma once

#if defined(__GNUC__)
#define QUARNEL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUARNEL_PRINTF(fmt, args)
#endif

// Formats into a 256-character buffer (longer text is cut), prints
// "RDP: fatal error: <text>" and ends the process with status 1. Never returns.
[[noreturn]] void msg_error(const char* format, ...) QUARNEL_PRINTF(1, 2);
// Prints "RDP: warning: <text>".
void msg_warning(const char* format, ...) QUARNEL_PRINTF(1, 2);
// Writes the text unchanged to stderr, only when QUARNEL_DEBUG is set in the environment.
void msg_debug(const char* format, ...) QUARNEL_PRINTF(1, 2);

// Where the three functions send their text. The default prints to stderr (and
// msg_error exits); tests and fuzz targets install their own sink. A sink's
// `error` must not return normally (it may throw or longjmp).
struct message_sink {
    void (*error)(const char* text); // must not return
    void (*warning)(const char* text);
    void (*debug)(const char* text);
};
// Installs a sink (nullptr restores the default) and returns the previous one.
const message_sink* msg_set_sink(const message_sink* sink);

// Size of the formatting buffer, terminating zero included.
constexpr int msg_buffer_size = 256;

// What a fatal error does without a sink of its own: prints "RDP: fatal error: TEXT"
// on stderr (once, whichever worker comes first) and ends the process with status 1
// at once, flushing open files but running no static destructors.
[[noreturn]] void msg_fatal_exit(const char* text);
