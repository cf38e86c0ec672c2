// ddhost web's HTTP server (Boost.Beast on the caller's Boost.Asio loop): the embedded page, the
// JSON API over a PageSession (its routes in one table, routes.h), an event stream, and the guards
// of a local tool's server: an access token sent as Bearer on every API call (never a cookie: cookies
// reach every port of the host), the Host header (no DNS rebinding), the Origin of every POST (no
// cross-site writes), a strict Content-Security-Policy and no CORS. It stays up whatever arrives:
// requests are checked on their header before any body is read, bodies and JSON nesting are bounded,
// connections are capped below the descriptor limit (the oldest idle one gives way to a new one),
// slow clients time out, and an event stream that falls behind is dropped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace boost::asio {
class io_context;
}

namespace host::web {

class PageSession;

struct ServerOptions {
    std::string host = "127.0.0.1";  // the address to listen on
    std::uint16_t port = 8094;       // 0: any free port
    std::string token;               // empty: 32 random hex characters
    // Open connections at most; fewer when the descriptor limit leaves less (a reserve stays free).
    std::size_t maxConnections = 256;
    std::size_t maxStreams = 32;           // event streams at most
    std::size_t maxBody = 64 * 1024;       // bytes of a request body
    std::size_t maxQueued = 1024 * 1024;   // bytes an event stream may fall behind before it is dropped
    std::chrono::milliseconds headerTimeout{10000}, bodyTimeout{10000};
};

// What the server asks of the device: a PageSession, or a stand-in where only the HTTP layer
// matters. Replies may come from any thread.
class Api {
public:
    using Json = nlohmann::json;
    using Emit = std::function<void(const std::string& event, const Json& data)>;
    using Respond = std::function<void(int status, Json body)>;
    virtual ~Api() = default;
    virtual void OnEvent(Emit emit) = 0;
    virtual void Request(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query,
                         const Json& body, Respond reply) = 0;
    virtual void Answer(std::int64_t run, const Json& answer, const Respond& reply) = 0;
    virtual void Run(std::int64_t run, const Respond& reply) = 0;
    virtual std::pair<std::string, std::string> Icon(bool device) const = 0;
    virtual void Listeners(std::size_t n) = 0;
};

// A new access token: 32 hex characters from std::random_device.
std::string NewToken();

class Server {
public:
    // Listens at once; std::runtime_error when it cannot. Serves while `io` runs.
    Server(boost::asio::io_context& io, PageSession& session, const ServerOptions& options);
    Server(boost::asio::io_context& io, Api& api, const ServerOptions& options);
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
    void Init(boost::asio::io_context& io, Api& api, const ServerOptions& options);

    std::unique_ptr<Api> own_;  // the adapter over a PageSession
    std::shared_ptr<Impl> impl_;
};

}  // namespace host::web
