// For tests that run inputs which may reach a fatal error on purpose: while a
// fatal_collector lives, msg_error throws fatal_message instead of ending the
// process (warnings and debug lines are dropped); calling the collector with a
// function runs it and tells whether it ran to its end, keeping the texts of the
// fatal errors reached.
#pragma once
#include "plugin/messages.h"

#include <set>
#include <stdexcept>
#include <string>

struct fatal_message : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class fatal_collector {
public:
    fatal_collector() { previous = msg_set_sink(&sink); }
    ~fatal_collector() { msg_set_sink(previous); }
    fatal_collector(const fatal_collector&) = delete;
    fatal_collector& operator=(const fatal_collector&) = delete;

    template <typename F>
    bool operator()(F&& fn)
    {
        try {
            fn();
            return true;
        } catch (const fatal_message& m) {
            reached.insert(m.what());
            return false;
        }
    }

    std::set<std::string> reached;

private:
    static inline const message_sink sink = {
        [](const char* text) -> void { throw fatal_message(text); },
        [](const char*) {},
        [](const char*) {},
    };
    const message_sink* previous = nullptr;
};
