// The HART-IP client: one session to a server as a command channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "host/hart/hartip.h"

namespace host::hart::ip {

struct ClientOptions {
    std::chrono::milliseconds timeout{3000};  // per request
    int udpAttempts = 3;                      // a lost datagram is sent again
    std::uint32_t inactivityMs = 60000;       // asked of the server at Session Initiate
};

// A HART-IP session as a command channel. Connecting opens the session; destruction closes it.
class Client final : public CommandChannel {
public:
    explicit Client(const Endpoint& server, ClientOptions options = {});  // TransportError when refused
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Bytes Transact(std::span<const std::uint8_t> request) override;
    std::string Describe() const override;
    void KeepAlive();

private:
    Message Exchange(MessageId id, Bytes body);
    Endpoint server_;
    ClientOptions options_;
    net::Handle fd_ = net::kNoSocket;
    std::uint16_t sequence_ = 0;
    Bytes stream_;
};

}  // namespace host::hart::ip
