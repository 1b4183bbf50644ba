/*
 * Forks and executes a program with two pipes in place of its stdout and stderr, and gathers what
 * it writes in two strings that grow from call to call. `read_line` takes finished lines off the
 * front of the stdout text, and `stdout_rest` shows what is left of it. Nothing reads in the
 * background: the pipes are emptied only inside calls, so a caller that leaves a talkative child
 * alone for long can block it on a full pipe.
 */
#pragma once
// The real tavrolin binary as a child process: chosen environment, stdout and stderr captured.

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrolin::testing {

class ChildProcess {
public:
    // `env` overrides (a value of nothing removes the variable).
    ChildProcess(std::vector<std::string> args, const std::map<std::string, std::optional<std::string>>& env) {
        int out[2], err[2];
        // Close-on-exec keeps the pipe's own descriptors out of the new program; the copies made
        // by `dup2` do not carry the flag, so descriptors 1 and 2 survive.
        if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            const auto eq = entry.find('=');
            // Only the first equals sign separates, so `A=b=c` becomes the name `A` with the value
            // `b=c`.
            vars[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
        }
        for (const auto& [key, value] : env) {
            if (value) vars[key] = *value;
            else vars.erase(key);
        }
        std::vector<std::string> env_text;
        for (const auto& [key, value] : vars) env_text.push_back(key + "=" + value);

        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            for (auto& e : env_text) envp.push_back(e.data());
            envp.push_back(nullptr);
            // `execve` does not search PATH, so the first argument has to be a usable path.
            execve(argv[0], argv.data(), envp.data());
            // Reached only when the exec failed. `_exit` leaves the parent's copied exit handlers
            // and unflushed buffers alone.
            _exit(127);
        }
        // While the parent held a write end, reading would never meet the end of the output.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }

    ~ChildProcess() {
        // Once `wait` has reaped the child its pid may belong to another process, so it must not
        // be killed again.
        if (pid_ > 0 && !exit_status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The next stdout line (without its line feed), or nothing when the time ran out or stdout ended.
    std::optional<std::string> read_line(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Buffered text is looked at before the clock, so a line that has already arrived is
            // returned even with no time left.
            if (auto newline = stdout_.find('\n'); newline != std::string::npos) {
                auto line = stdout_.substr(0, newline);
                stdout_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(out_, stdout_, int(left.count()))) return std::nullopt;
        }
    }

    void signal(int number) { kill(pid_, number); }

    // Waits for the exit and answers the exit status (128 + signal when killed).
    int wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!exit_status_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // Running out of time is not reported separately: the loop goes on until the
                // killed child is reaped, and the answer is then 128 + 9 = 137.
                kill(pid_, SIGKILL);
                continue;
            }
            // A child blocked on a full pipe would never exit, so both pipes are emptied between
            // polls.
            drain();
            usleep(20000);
        }
        drain();
        return *exit_status_;
    }

    // Everything written to stderr so far.
    const std::string& stderr_text() {
        drain();
        return stderr_;
    }
    const std::string& stdout_rest() {
        drain();
        return stdout_;
    }

private:
    static bool read_some(int fd, std::string& into, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        // A timeout, an error and the end of the stream all give false.
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        into.append(buffer, std::size_t(got));
        return true;
    }
    void drain() {
        while (read_some(err_, stderr_, 0)) {}
        while (read_some(out_, stdout_, 0)) {}
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stdout_, stderr_;
    std::optional<int> exit_status_;
};

}  // namespace tavrolin::testing
