// IPv4 sockets for HART-IP: the little that the transport needs, the same on every platform. The
// platform layer holds one implementation per platform (socket_posix.cpp, socket_windows.cpp); sockets
// are non-blocking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host::platform::net {

using Handle = std::intptr_t;
inline constexpr Handle kNoSocket = -1;

struct Address {
    std::uint32_t ip = 0;  // host byte order
    std::uint16_t port = 0;
    std::string ToString() const;  // "127.0.0.1:5094"
};

// A dotted quad ("127.0.0.1"): four decimal parts of 0 to 255 without leading zeros.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);

enum class Io { Done, WouldBlock, Refused, Closed, Failed };
struct IoResult {
    Io status;
    std::size_t bytes = 0;
};

// Every call below that fails leaves the reason for LastError().
std::string LastError();

Handle Open(bool udp);  // kNoSocket on failure
void Close(Handle h);
void SetNoDelay(Handle h);
// Connects within the timeout; on failure, the reason (the socket stays open).
std::optional<std::string> Connect(Handle h, const Address& to, std::chrono::milliseconds timeout);
// A listening socket's address use as a server wants it: reusable after a restart, never shared
// with another listener.
void PrepareListener(Handle h);
// Binds (and for a stream socket listens); the port actually bound, 0 on failure.
std::uint16_t Bind(Handle h, const Address& at, bool listen);
Handle Accept(Handle listener);  // kNoSocket when none is waiting

IoResult Send(Handle h, std::span<const std::uint8_t> bytes);
IoResult Receive(Handle h, std::span<std::uint8_t> into);
IoResult SendTo(Handle h, std::span<const std::uint8_t> bytes, const Address& to);
IoResult ReceiveFrom(Handle h, std::span<std::uint8_t> into, Address& from);

struct PollItem {
    Handle h;
    bool write = false;     // wait for room to write instead of data to read
    bool ready = false;     // set by Poll: readable/writable, or hung up or failed
};
// Waits up to `ms` for any item; the number of ready items, -1 on failure.
int Poll(std::span<PollItem> items, int ms);

}  // namespace host::platform::net
