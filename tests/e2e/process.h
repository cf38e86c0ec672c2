// Programs run as separate processes: ddhost as a user runs it, ddhost sim as the device.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

struct Outcome {
    int status = -1;  // exit status; -1 when killed or timed out
    std::string out, err;
    bool timedOut = false;
};

// A program started with its stdin, stdout and stderr on pipes: the ends this side keeps.
struct Piped {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};
inline Piped SpawnPiped(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Piped p;
    int rc = posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Input is written as the program goes; one that stops reading must not end the test.
    signal(SIGPIPE, SIG_IGN);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    p.in = in[1];
    p.out = out[0];
    p.err = err[0];
    return p;
}

// Runs `args` with `input` on its stdin (closed after), collecting stdout and stderr; killed after
// `limit`, which catches a hang: a restore under the thread sanitizer takes over a minute.
inline Outcome Run(const std::vector<std::string>& args, const std::string& input = {},
                   std::chrono::milliseconds limit = 300s) {
    const Piped child = SpawnPiped(args);
    Outcome o;
    // The input is small: the pipe buffer takes it whole.
    if (!input.empty() && write(child.in, input.data(), input.size()) < 0) { /* the program may not read */ }
    close(child.in);
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
        pollfd p[2] = {{outOpen ? child.out : -1, POLLIN, 0}, {errOpen ? child.err : -1, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? o.out : o.err).append(buf, static_cast<std::size_t>(n));
            else (i == 0 ? outOpen : errOpen) = false;
        }
    }
    close(child.out);
    close(child.err);
    if (outOpen || errOpen) {
        o.timedOut = true;
        kill(child.pid, SIGKILL);
    }
    int st = 0;
    waitpid(child.pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

// `args` started with its output thrown away, for a test that kills it; -1 when it cannot start.
inline pid_t SpawnQuiet(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& x : args) argv.push_back(x.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// A server started as a person starts it: stdout on a pipe for what it says, stderr shared with the
// test's, and SIGTERM (a person's Ctrl-C) to end it.
class Spawned {
public:
    // `wrap`: a program that starts it in its place (such as prlimit).
    explicit Spawned(std::vector<std::string> args, const std::vector<std::string>& wrap = {}) {
        args.insert(args.begin(), wrap.begin(), wrap.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, out[1]);
        int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        out_ = out[0];
    }
    ~Spawned() { Stop(); }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // Its first line of output (without the newline), once it came; what came when it did not.
    std::string FirstLine(std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (said_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
            if (!Read(200)) break;
        return said_.substr(0, said_.find('\n'));
    }
    // SIGTERM, then up to `limit` for it to end (SIGKILL after): its exit status (-1 when killed)
    // and everything it printed.
    std::pair<int, std::string> Stop(std::chrono::milliseconds limit = 30s) {
        if (pid_ < 0) return {-1, said_};
        kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && Read(100)) {
        }
        int st = 0;
        while (waitpid(pid_, &st, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
        pid_ = -1;
        return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, said_};
    }
    pid_t pid() const { return pid_; }

private:
    // Takes what is there within `ms`; false once the output is closed.
    bool Read(int ms) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        said_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    std::string said_;
};

// `ddhost sim` on a free loopback port, stopped when the object goes (and by its own lifetime, long
// enough for the slowest sanitizer runs of a test that uses it).
class Sim {
public:
    // `port` 0: a free one (another sim's port after it stopped: the same device back).
    explicit Sim(std::vector<std::string> extra = {}, int port = 0) {
        std::vector<std::string> args = {DDHOST_PATH, "sim", "--listen", "127.0.0.1:" + std::to_string(port), "--lifetime", "600"};
        args.insert(args.end(), extra.begin(), extra.end());
        process_.emplace(args);
        // It says "listening on 127.0.0.1:PORT (tcp and udp)" once it serves.
        const std::string line = process_->FirstLine(10s), head = "listening on 127.0.0.1:";
        if (line.rfind(head, 0) != 0) throw std::runtime_error("ddhost sim said: " + line);
        port_ = std::stoi(line.substr(head.size()));
    }
    // SIGTERM, as a person's Ctrl-C would; true when the server then ended with status 0.
    bool Stop() {
        if (!process_) return false;
        const bool ok = process_->Stop(2s).first == 0;
        process_.reset();
        return ok;
    }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    int port() const { return port_; }
    std::string Url(bool udp = false) const {
        return std::string(udp ? "hart-ip+udp" : "hart-ip") + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    std::optional<Spawned> process_;
    int port_ = 0;
};

// A program driven as a person drives it: input written as it goes, output awaited, signals sent.
class Interactive {
public:
    explicit Interactive(std::vector<std::string> args) {
        const Piped p = SpawnPiped(std::move(args));
        pid_ = p.pid;
        in_ = p.in;
        out_ = p.out;
        err_ = p.err;
    }
    ~Interactive() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) close(fd);
    }
    Interactive(const Interactive&) = delete;
    Interactive& operator=(const Interactive&) = delete;

    void Send(const std::string& text) {
        if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("input not taken");
    }
    void Signal(int sig) { kill(pid_, sig); }
    // Waits until `piece` shows on stdout after what the last wait found; false at the deadline.
    bool WaitFor(const std::string& piece, std::chrono::milliseconds limit = 60s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto at = o_.out.find(piece, seen_); at != std::string::npos) {
                seen_ = at + piece.size();
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline || !Pump(100)) return false;
        }
    }
    // Ends the input and collects the rest of the output and the exit status.
    Outcome Finish(std::chrono::milliseconds limit = 60s) {
        close(in_);
        in_ = -1;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (Pump(100))
            if (std::chrono::steady_clock::now() >= deadline) {
                o_.timedOut = true;
                kill(pid_, SIGKILL);
                break;
            }
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        o_.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return o_;
    }
    // What it wrote so far, stdout then stderr: for a failure's message.
    std::string Said() const { return o_.out + (o_.err.empty() ? "" : "\n(stderr)\n" + o_.err); }

private:
    // Reads what is there within `ms`; false once both outputs are closed.
    bool Pump(int ms) {
        if (out_ < 0 && err_ < 0) return false;
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0) return true;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? o_.out : o_.err).append(buf, static_cast<std::size_t>(n));
            else {
                close(p[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
        return true;
    }
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    Outcome o_;
    std::size_t seen_ = 0;
};

// ddhost with the component beside it.
inline Outcome Ddhost(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {DDHOST_PATH, "--component", COMPONENT_PATH});
    return Run(args, input);
}

}  // namespace e2e
