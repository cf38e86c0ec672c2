// ddhost web's HTTP server (Boost.Beast on the caller's Boost.Asio loop): the embedded page, the
// JSON API over a DeviceSession, Server-Sent Events, and the guards of a local tool's server: an
// access token (cookie or Bearer), the Host header (no DNS rebinding), the Origin of every POST (no
// cross-site writes), a strict Content-Security-Policy and no CORS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace host::web {

class DeviceSession;

struct ServerOptions {
    std::string host = "127.0.0.1";  // the address to listen on
    std::uint16_t port = 8094;       // 0: any free port
    std::string token;               // empty: 32 random hex characters
};

// A new access token: 32 hex characters from std::random_device.
std::string NewToken();

class Server {
public:
    // Listens at once; std::runtime_error when it cannot. Serves while `io` runs.
    Server(boost::asio::io_context& io, DeviceSession& session, const ServerOptions& options);
    ~Server();  // when `io` no longer runs; stops first when Stop was not called
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;
    const std::string& token() const;
    // The address to open: http://HOST:PORT/?token=TOKEN.
    std::string Address() const;
    bool loopback() const;
    // Closes the listener and every connection (on the loop's thread).
    void Stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace host::web
