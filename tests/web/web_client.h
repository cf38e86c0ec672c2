// What the web tests share: a tab's event stream, an HTTP client that speaks to the server as the
// page does, and `ddhost web`'s server running on a loop thread of its own in this process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/hart/hartip_server.h"
#include "host/web/server.h"
#include "host/web/session.h"

namespace webtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A tab's event stream: every event read, in order, each with the time it came.
class Events {
public:
    struct Event {
        std::string name;
        Json data;
        Clock::time_point at;
    };

    Events(std::uint16_t port, const std::string& token) : socket_(io_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
                          "\r\n\r\n";
        asio::write(socket_, asio::buffer(req));
        reader_ = std::thread([this] {
            std::string buf;
            std::array<char, 4096> chunk;
            boost::system::error_code ec;
            for (;;) {
                std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
                if (ec) break;
                buf.append(chunk.data(), n);
                for (std::size_t end; (end = buf.find("\n\n")) != std::string::npos; buf.erase(0, end + 2)) {
                    std::string block = buf.substr(0, end);
                    auto e = block.find("event: "), d = block.find("\ndata: ");
                    if (e == std::string::npos || d == std::string::npos) continue;
                    std::lock_guard l(m_);
                    events_.push_back({block.substr(e + 7, d - e - 7), Json::parse(block.substr(d + 7), nullptr, false), Clock::now()});
                    cv_.notify_all();
                }
            }
        });
    }
    // The reader ends on the shutdown; the socket is closed only once it has.
    ~Events() {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        reader_.join();
        socket_.close(ec);
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // The first event named `name` (after those already taken) that `pred` accepts.
    std::optional<Event> WaitFor(const std::string& name, std::function<bool(const Json&)> pred = {}, std::chrono::seconds limit = 30s) {
        std::unique_lock l(m_);
        std::optional<Event> found;
        cv_.wait_for(l, limit, [&] {
            for (; next_ < events_.size(); ++next_)
                if (events_[next_].name == name && (!pred || pred(events_[next_].data))) {
                    found = events_[next_++];
                    return true;
                }
            return false;
        });
        return found;
    }
    // Every event read so far, taken or not.
    std::vector<Event> All() {
        std::lock_guard l(m_);
        return events_;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::size_t next_ = 0;
};

struct Response {
    int status = 0;
    http::response<http::string_body> res;
    const std::string& body() const { return res.body(); }
    Json json() const { return Json::parse(res.body(), nullptr, false); }
};

// Requests as the page sends them, each on its own connection, to the server at `port_`.
class Client {
protected:
    void Aim(std::uint16_t port, const std::string& token) {
        port_ = port;
        token_ = token;
        host_ = "127.0.0.1:" + std::to_string(port);
    }

    // `headers` replace the defaults (Host, Bearer token): {"auth", "none"} sends no token.
    Response Send(http::verb verb, const std::string& target, const std::string& body = {},
               const std::map<std::string, std::string>& headers = {{"auth", "bearer"}}) {
        asio::io_context io;
        beast::tcp_stream s(io);
        s.expires_after(30s);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, host_);
        for (const auto& [k, v] : headers) {
            if (k == "auth") {
                if (v == "bearer") req.set(http::field::authorization, "Bearer " + token_);
            } else req.set(k, v);
        }
        if (!body.empty()) {
            req.set(http::field::content_type, "application/json");
            req.body() = body;
        }
        req.prepare_payload();
        http::write(s, req);
        beast::flat_buffer buf;
        Response r;
        http::read(s, buf, r.res);
        r.status = static_cast<int>(r.res.result_int());
        return r;
    }
    Response Get(const std::string& target) { return Send(http::verb::get, target); }
    Response Post(const std::string& target, const Json& body) { return Send(http::verb::post, target, body.dump()); }

    // The state once `pred` holds (the last one seen otherwise).
    Json StateWhen(const std::function<bool(const Json&)>& pred, std::chrono::seconds limit = 30s) {
        Json s;
        for (auto end = Clock::now() + limit; Clock::now() < end;) {
            s = Get("/api/state").json();
            if (pred(s)) break;
            std::this_thread::sleep_for(50ms);
        }
        return s;
    }
    // Connected, and the upload has run to its end (the first screen comes before it).
    void WaitUploaded() {
        Json s = StateWhen([](const Json& s) {
            return s["connection"] == "connected" && s["upload"]["total"].get<int>() > 0 && s["upload"]["done"] == s["upload"]["total"];
        });
        ASSERT_EQ(s["upload"]["done"], s["upload"]["total"]) << "the upload did not end: " << s.dump();
    }

    std::uint16_t port_ = 0;
    std::string token_, host_;
};

// Runs `job` on the loop's own thread and waits for it. A stop merely posted before the loop is
// stopped may never run, or run later on the next server a test starts on the same loop.
inline void RunOnLoop(asio::io_context& io, const std::function<void()>& job) {
    std::promise<void> done;
    asio::post(io, [&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

// A device session and its web server (and, if asked, the HART-IP server of the embedded device)
// on a loop thread of their own, as `ddhost web` runs them.
class LiveServer {
public:
    explicit LiveServer(host::web::SessionOptions o, bool hartIp = false) : session_(std::make_unique<host::web::PageSession>(o)) {
        server_ = std::make_unique<host::web::Server>(io_, *session_, host::web::ServerOptions{"127.0.0.1", 0, {}});
        if (hartIp)
            hartIp_ = std::make_unique<host::hart::ip::Server>(io_, host::hart::ip::ParseHostPort("127.0.0.1:0"), session_->HartIpLoops());
        session_->Start();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LiveServer() {
        RunOnLoop(io_, [this] {
            server_->Stop();
            if (hartIp_) hartIp_->Stop();
        });
        io_.stop();
        thread_.join();
        hartIp_.reset();
        server_.reset();
        session_.reset();
    }
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;

    std::uint16_t port() const { return server_->port(); }
    const std::string& token() const { return server_->token(); }
    std::uint16_t hartIpPort() const { return hartIp_->port(); }
    host::web::PageSession& session() { return *session_; }

private:
    asio::io_context io_;
    std::unique_ptr<host::web::PageSession> session_;
    std::unique_ptr<host::web::Server> server_;
    std::unique_ptr<host::hart::ip::Server> hartIp_;
    std::thread thread_;
};

}  // namespace webtest
