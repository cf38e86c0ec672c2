// HART-IP in the Windows build: the transport needs POSIX sockets, which this build does not have,
// so every way in says so instead of failing later. The serial and simulated channels are unaffected.
#include "host/hart/hartip.h"

namespace host::hart::ip {
namespace {
[[noreturn]] void Unavailable() { throw TransportError("HART-IP is not available in the Windows build of ddhost"); }
}  // namespace

std::string Endpoint::ToString() const { return (udp ? "hart-ip+udp://" : "hart-ip://") + host + ":" + std::to_string(port); }
Endpoint ParseUrl(std::string_view) { Unavailable(); }
Endpoint ParseHostPort(std::string_view) { Unavailable(); }

Client::Client(const Endpoint&, ClientOptions) { Unavailable(); }
Client::~Client() = default;
Bytes Client::Transact(std::span<const std::uint8_t>) { Unavailable(); }
std::string Client::Describe() const { return server_.ToString(); }

struct Server::Session {};
Server::Server(const Endpoint&, Handler, std::size_t) { Unavailable(); }
Server::~Server() = default;
void Server::Run(const std::atomic<bool>&, std::chrono::steady_clock::time_point) { Unavailable(); }

}  // namespace host::hart::ip
