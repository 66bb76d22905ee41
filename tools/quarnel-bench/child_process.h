// Runs another program (or this one again) with its standard output and error
// captured, for the measurements that need a process of their own.
#pragma once
#include <string>
#include <vector>

struct child_result {
    std::string out, err; // everything the program wrote on stdout and stderr
    bool exited = false;  // ended by exit (not by a signal, and it could be started)
    int status = -1;      // the exit status; the signal number when it did not exit
};

// argv[0] is the program's path. An exec failure comes back as status 127 with
// the reason on err.
child_result run_child(const std::vector<std::string>& argv);

// "exit status N", "signal N" or "could not be started", for a message.
std::string describe_end(const child_result& r);
