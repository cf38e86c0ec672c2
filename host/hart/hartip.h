// HART-IP: HART frames carried over TCP or UDP. An eight-byte header (version, message type,
// message id, status, sequence number, byte count) precedes each body; a session is opened with
// Session Initiate, kept with Keep Alive, ended with Session Close, and a Token-Passing PDU carries
// one HART frame without preambles.
#pragma once

#include <chrono>
#include <cstdint>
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

// Shared by the client and the server.
namespace detail {
net::Address ToAddress(const Endpoint& e);
// `what` followed by the platform's last socket error.
std::string Failure(const std::string& what);
// Sends all of `b` on a connected socket, waiting up to a second whenever it would block.
bool SendAll(net::Handle fd, std::span<const std::uint8_t> b);
// The inactivity timer of a Session Initiate body: bytes 1 to 4 (byte 0 is the master type), most
// significant first.
std::uint32_t InactivityOf(const Bytes& body);
void SetInactivity(Bytes& body, std::uint32_t ms);
int RemainingMs(std::chrono::steady_clock::time_point deadline);
}  // namespace detail

}  // namespace host::hart::ip
