#pragma once
// A loopback TCP server that answers every connection with one scripted
// run of bytes, for what the fake peers cannot say: a proxy's answer to
// CONNECT, or a head whose body then stalls. It records the first line of
// each request, then closes the connection or, with `hold`, keeps it open
// silent until the server goes away.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

class RawServer {
  public:
    explicit RawServer(std::string reply, bool hold = false)
        : reply_(std::move(reply)), hold_(hold) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 8) != 0 || pipe(stop_) != 0) {
            throw std::runtime_error("raw server: cannot listen");
        }
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        for (int fd : {fd_, stop_[0], stop_[1]}) {
            close(fd);
        }
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> request_lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    // Waits for `fd` to be readable; false once the server is stopping.
    bool wait_for(int fd) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN);
    }

    void serve() {
        std::vector<int> held;
        while (wait_for(fd_)) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos && wait_for(client)) {
                const ssize_t got = read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(head.substr(0, head.find("\r\n")));
            }
            (void)!write(client, reply_.data(), reply_.size());
            if (hold_) {
                held.push_back(client);
            } else {
                close(client);
            }
        }
        for (int client : held) {
            close(client);
        }
    }

    std::string reply_;
    bool hold_ = false;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace tarvo::testing
