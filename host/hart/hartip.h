// HART-IP: HART frames carried over TCP or UDP. An eight-byte header (version, message type,
// message id, status, sequence number, byte count) precedes each body; a session is opened with
// Session Initiate, kept with Keep Alive, ended with Session Close, and a Token-Passing PDU carries
// one HART frame without preambles.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/hart/channel.h"
#include "host/hart/socket.h"

namespace host::hart::ip {

enum class MessageType : std::uint8_t { Request = 0, Response = 1, Publish = 2, Error = 3, Nak = 15 };
enum class MessageId : std::uint8_t { SessionInitiate = 0, SessionClose = 1, KeepAlive = 2, TokenPassingPdu = 3 };

// Status codes of the header that this implementation gives.
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusTooFewBytes = 5;
inline constexpr std::uint8_t kStatusSessionsInUse = 15;
inline constexpr std::uint8_t kStatusNoSession = 16;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxMessage = 1024;

struct Message {
    std::uint8_t version = 1;
    MessageType type = MessageType::Request;
    MessageId id = MessageId::KeepAlive;
    std::uint8_t status = 0;
    std::uint16_t sequence = 0;
    Bytes body;
};

Bytes Serialize(const Message& m);
// One message from the front of a stream buffer, removed from it; nullopt while it is incomplete.
// FrameError for a header that cannot be right (version, byte count).
std::optional<Message> Take(Bytes& stream);
// A datagram holds exactly one message.
Message ParseDatagram(std::span<const std::uint8_t> bytes);

struct Endpoint {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5094;
    bool udp = false;
    std::string ToString() const;
};
// "hart-ip://127.0.0.1:5094" (TCP) or "hart-ip+udp://127.0.0.1:5094"; std::invalid_argument otherwise.
Endpoint ParseUrl(std::string_view url);
// "127.0.0.1:5094" (port 0 picks a free one); std::invalid_argument otherwise.
Endpoint ParseHostPort(std::string_view text);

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

// Serves one HART device (the handler takes a request frame and returns the reply frame, empty when
// the device stays silent) on a TCP and a UDP socket of the same address and port.
class Server {
public:
    using Handler = std::function<Bytes(std::span<const std::uint8_t>)>;
    Server(const Endpoint& listen, Handler handler, std::size_t maxSessions = 8);  // TransportError when it cannot bind
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const { return port_; }
    // Serves until `stop` is set or `deadline` passes; waits in steps of at most 100 ms.
    void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline);
    std::size_t sessions() const;

private:
    struct Session;
    void Accept();
    void ReadTcp(net::Handle fd);
    void ReadUdp();
    // The answer to one message of a session; nullopt to drop it.
    std::optional<Message> Answer(Session& s, const Message& m, bool& close);
    void Expire();

    Handler handler_;
    std::size_t maxSessions_;
    net::Handle tcp_ = net::kNoSocket, udp_ = net::kNoSocket;
    std::uint16_t port_ = 0;
    std::map<net::Handle, std::unique_ptr<Session>> tcpSessions_;
    std::map<std::string, std::unique_ptr<Session>> udpSessions_;
};

}  // namespace host::hart::ip
