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

#include "host/hart/frame_link.h"

namespace host::hart::ip {

enum class MessageType : std::uint8_t { Request = 0, Response = 1, Publish = 2, Error = 3, Nak = 15 };
enum class MessageId : std::uint8_t { SessionInitiate = 0, SessionClose = 1, KeepAlive = 2, TokenPassingPdu = 3 };

// The HART-IP version this implementation speaks.
inline constexpr std::uint8_t kVersion = 1;

// Status codes of the header. Answers to a Session Initiate carry its response codes (warnings
// included) in a Response; a request that finds no session is answered with an Error.
inline constexpr std::uint8_t kStatusOk = 0;
inline constexpr std::uint8_t kStatusInvalidMasterType = 2;
inline constexpr std::uint8_t kStatusTooFewBytes = 5;
inline constexpr std::uint8_t kStatusInactivityChanged = 8;  // warning: set to the nearest possible value
inline constexpr std::uint8_t kStatusVersionNotSupported = 14;
inline constexpr std::uint8_t kStatusSessionsInUse = 15;
inline constexpr std::uint8_t kStatusSessionExists = 16;  // to a Session Initiate: session already established
inline constexpr std::uint8_t kStatusNoSession = 16;      // to any other request: access restricted
// A Session Initiate that opened (or found) a session: success or a warning.
bool SessionGranted(std::uint8_t status);

// Subscriptions a session asks for with command 533 (Write Client Subscription Flags, in the
// expanded-command form of command 31): the flag for process data, i.e. burst replies published.
inline constexpr std::uint16_t kCommandReadSubscriptions = 532;
inline constexpr std::uint16_t kCommandWriteSubscriptions = 533;
inline constexpr std::uint8_t kCommandExpanded = 31;
inline constexpr std::uint16_t kSubscribeProcessData = 0x0001;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxMessage = 1024;

struct Message {
    std::uint8_t version = kVersion;
    MessageType type = MessageType::Request;
    MessageId id = MessageId::KeepAlive;
    std::uint8_t status = 0;
    std::uint16_t sequence = 0;
    Bytes body;
};

Bytes Serialize(const Message& m);
// One message from the front of a stream buffer, removed from it; nullopt while it is incomplete.
// FrameError for a header that cannot be right (version, byte count). A server frames messages of
// any version (`anyVersion`), to answer the ones it does not speak with its own version.
std::optional<Message> Take(Bytes& stream, bool anyVersion = false);
// A datagram holds exactly one message.
Message ParseDatagram(std::span<const std::uint8_t> bytes, bool anyVersion = false);

struct Endpoint {
    std::string host = "127.0.0.1";
    std::uint16_t port = 5094;
    bool udp = false;
    std::optional<std::uint8_t> polling;  // the device behind the server, by polling address (?address=K)
    std::string ToString() const;
};
// "hart-ip://127.0.0.1:5094" (TCP) or "hart-ip+udp://127.0.0.1:5094", optionally followed by
// "?address=K" (a polling address, 0 to 63); std::invalid_argument otherwise.
Endpoint ParseUrl(std::string_view url);
// "127.0.0.1:5094" (port 0 picks a free one); std::invalid_argument otherwise.
Endpoint ParseHostPort(std::string_view text);
// A dotted quad ("127.0.0.1"): four decimal parts of 0 to 255 without leading zeros; host byte order.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);

// Shared by the client and the server.
namespace detail {
// The inactivity timer of a Session Initiate body: bytes 1 to 4 (byte 0 is the master type), most
// significant first.
std::uint32_t InactivityOf(const Bytes& body);
void SetInactivity(Bytes& body, std::uint32_t ms);
}  // namespace detail

}  // namespace host::hart::ip
