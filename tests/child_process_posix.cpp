/*
 * Runs a program with its output streams on pipes and collects what it writes and how it ends. The
 * constructor spawns it and keeps only the read ends; `finish` polls these until both close, then
 * waits for the exit within the same 30 s. They share `State`, where -1 marks a descriptor or
 * process already dealt with, so the destructor kills and reaps only a program that `finish` left
 * running.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tests {

using namespace std::chrono_literals;

struct ChildProcess::State {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const char* stdout_file)
    : state_(std::make_unique<State>()) {
    std::array<int, 2> out{-1, -1};
    std::array<int, 2> err{-1, -1};
    // Close-on-exec keeps the program from inheriting these descriptors, while the copies that
    // dup2 makes lack the flag and survive. If it inherited the read end of its own output,
    // closing ours would not bring it SIGPIPE.
    if (pipe2(out.data(), O_CLOEXEC) != 0 || pipe2(err.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("no pipes: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_file != nullptr) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_file, O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int failed =
        posix_spawn(&state_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, `read` would never report the end of the stream.
    // With `stdout_file` the pipe has no other writer, so `out` comes back empty.
    close(out[1]);
    close(err[1]);
    state_->out = out[0];
    state_->err = err[0];
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    }
}

ChildProcess::~ChildProcess() {
    if (state_->pid > 0) {
        kill(state_->pid, SIGKILL);
        waitpid(state_->pid, nullptr, 0);
    }
    close(state_->out);
    close(state_->err);
}

Outcome ChildProcess::finish(std::size_t stop_after) {
    Outcome run;
    std::array<pollfd, 2> streams{{{state_->out, POLLIN, 0}, {state_->err, POLLIN, 0}}};
    std::array<std::string*, 2> into{&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((streams[0].fd >= 0 || streams[1].fd >= 0) &&
           std::chrono::steady_clock::now() < deadline) {
        // The timeout lets the loop check the deadline while the program is silent; poll skips
        // entries whose descriptor is negative.
        if (poll(streams.data(), streams.size(), 1000) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (streams[i].fd < 0 || streams[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer;
            // With `stop_after` 10 and 4 bytes held, at most 6 are asked for, so the output never
            // passes the limit.
            const std::size_t wanted =
                i == 0 ? std::min(buffer.size(), stop_after - run.out.size()) : buffer.size();
            const ssize_t got = read(streams[i].fd, buffer.data(), wanted);
            if (got > 0) {
                into[i]->append(buffer.data(), static_cast<std::size_t>(got));
            }
            if (got <= 0 || (i == 0 && run.out.size() == stop_after)) {
                close(streams[i].fd);
                streams[i].fd = -1;
                (i == 0 ? state_->out : state_->err) = -1;
            }
        }
    }
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(state_->pid, &status, WNOHANG) == state_->pid) {
            // A reaped process's number may be reused, and the destructor must not kill its new
            // owner.
            state_->pid = -1;
            if (WIFEXITED(status)) {
                run.exit_code = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                run.signal = WTERMSIG(status);
            }
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return run;
}

}  // namespace tests
