// The HART-IP client: one session to a server as a command channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/hart/frame.h"
#include "host/hart/hartip.h"

namespace host::hart::ip {

struct ClientOptions {
    std::chrono::milliseconds timeout{3000};  // per request
    int udpAttempts = 3;                      // a lost datagram is sent again
    std::uint32_t inactivityMs = 60000;       // asked of the server at Session Initiate
    // The end of the time the whole job may take: no wait goes past it, and no request starts after.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// A HART-IP session as a command channel. Connecting opens the session; destruction closes it. A
// header that cannot be right drops the connection (the stream cannot be trusted past it): the next
// request connects and opens a session anew. Over UDP, datagrams that do not parse or answer
// another request are passed over while the answer is awaited.
// Runs on an io_context of its own, driven only within the calls below: the interface stays synchronous.
class Client final : public FrameLink {
public:
    explicit Client(const Endpoint& server, ClientOptions options = {});  // TransportError when refused
    ~Client() override;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Bytes Transact(std::span<const std::uint8_t> request) override;
    std::string Describe() const override;
    void KeepAlive();
    // When the session was last spoken to (a request or a keep-alive).
    std::chrono::steady_clock::time_point lastRequest() const { return lastRequest_; }

    // Asks the server (command 533) to publish to this session what `flags` name for `device` (a long
    // address; the broadcast address for every device). TransportError when it refuses.
    void Subscribe(const Address& device, std::uint16_t flags = kSubscribeProcessData);
    // The frame of the next publish message, waiting until `until` (keeping the session alive
    // meanwhile); nullopt when none came. Publish messages that came while a request waited for its
    // answer are kept for this.
    std::optional<Bytes> NextPublished(std::chrono::steady_clock::time_point until);
    // The session's inactivity timer as the server granted it.
    std::chrono::milliseconds inactivity() const { return inactivity_; }

private:
    void Open();  // connects and opens the session
    void Drop();  // closes the socket without a word: the next request opens anew
    bool Connected() const;
    void Send(const Bytes& wire);
    Message Exchange(MessageId id, Bytes body);
    // The next message that comes, nullopt when none came by `deadline`.
    std::optional<Message> Next(std::chrono::steady_clock::time_point deadline);
    void Keep(Message publish);
    // The earlier of `t` and the deadline.
    std::chrono::steady_clock::time_point Limit(std::chrono::steady_clock::time_point t) const;
    bool Expired() const;
    Endpoint server_;
    ClientOptions options_;
    struct Wire;
    std::unique_ptr<Wire> wire_;
    std::uint16_t sequence_ = 0;
    Bytes stream_;
    std::chrono::milliseconds inactivity_{0};
    std::chrono::steady_clock::time_point lastRequest_{};
    std::deque<Bytes> published_;
};

}  // namespace host::hart::ip
