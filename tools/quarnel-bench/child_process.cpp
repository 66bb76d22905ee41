/*
 * Starts a program with fork and execv, collects its stdout and stderr through two pipes, and then
 * waits for it to end. The caller is blocked until both pipes are closed and the child has been
 * reaped. A result that keeps its initial status of -1 means that no child was started, which
 * describe_end tells apart from an exit or a signal.
 */
#include "tools/quarnel-bench/child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

child_result run_child(const std::vector<std::string>& argv)
{
    child_result r;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0)
        return r;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null pointer at the end. The other pointers borrow from argv, which outlives
    // them.
    args.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        execv(args[0], args.data());
        const std::string line = "cannot run " + argv[0] + ": " + std::strerror(errno) + "\n";
        (void)!write(STDERR_FILENO, line.data(), line.size());
        // _exit skips the exit handlers and stdio buffers that the child inherited from the
        // parent.
        _exit(127);
    }
    // The parent must drop its write ends, or read would never report the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return r;
    }

    // Both pipes are watched together: reading one to its end first could leave the child stuck
    // writing to the other once that is full.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* text[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished pipe drops out while the other
                // goes on.
                fds[i].fd = -1;
                open_count--;
                continue;
            }
            text[i]->append(buffer, size_t(n));
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        r.exited = true;
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.status = WTERMSIG(status);
    }
    return r;
}

std::string describe_end(const child_result& r)
{
    if (r.exited)
        return "exit status " + std::to_string(r.status);
    if (r.status >= 0)
        return "signal " + std::to_string(r.status);
    return "could not be started";
}
