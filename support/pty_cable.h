// Two ptys joined by a thread that copies between their far ends: a null-modem cable for tests and
// benches of serial links (each end a path a program opens as its port).
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

class PtyCable {
public:
    PtyCable() {
        for (int i = 0; i < 2; ++i) {
            char name[128];
            if (openpty(&master_[i], &slave_[i], name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
            path_[i] = name;
        }
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p[2] = {{master_[0], POLLIN, 0}, {master_[1], POLLIN, 0}};
                if (poll(p, 2, 20) <= 0) continue;
                for (int i = 0; i < 2; ++i) {
                    if (!(p[i].revents & POLLIN)) continue;
                    std::uint8_t buf[512];
                    ssize_t n = read(master_[i], buf, sizeof buf);
                    if (n > 0) (void)!write(master_[1 - i], buf, static_cast<std::size_t>(n));
                }
            }
        });
    }
    ~PtyCable() {
        stop_ = true;
        thread_.join();
        for (int i = 0; i < 2; ++i) {
            close(master_[i]);
            close(slave_[i]);
        }
    }
    PtyCable(const PtyCable&) = delete;
    PtyCable& operator=(const PtyCable&) = delete;
    const std::string& end(int i) const { return path_[i]; }

private:
    int master_[2] = {-1, -1}, slave_[2] = {-1, -1};
    std::string path_[2];
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testing_support
