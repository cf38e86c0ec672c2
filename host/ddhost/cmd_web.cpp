// ddhost web: the device in a browser. Serves the embedded page and its API on one event loop, over
// one device session that every open tab shares, and prints the address to open (with its access
// token). Ctrl-C or SIGTERM ends it.
#include <cctype>
#include <csignal>
#include <iostream>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#include "host/hart/hartip_server.h"
#include "host/web/server.h"
#include "host/web/session.h"
#if DDHOST_STORE
#include "host/store/capture.h"
#endif

namespace ddhost {
namespace {

struct WebOptions {
    std::string listen = "127.0.0.1:8094";
    std::string offline, note;
    ValueOptions values;  // host settings such as __DDC__RefreshOnConnect
    std::string hartIp;  // serve the embedded device over HART-IP too: PORT or HOST:PORT
};

// HOST:PORT, [V6]:PORT.
std::pair<std::string, std::uint16_t> Listen(const std::string& s) {
    auto colon = s.rfind(':');
    if (colon == std::string::npos) throw UsageError("--listen: want HOST:PORT, got '" + s + "'");
    std::string host = s.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        std::size_t used = 0;
        int port = std::stoi(s.substr(colon + 1), &used);
        if (used != s.size() - colon - 1 || port < 0 || port > 65535) throw std::out_of_range("port");
        return {host, static_cast<std::uint16_t>(port)};
    } catch (const std::exception&) {
        throw UsageError("--listen: no port in '" + s + "'");
    }
}

#if DDHOST_STORE
// The store behind offline mode: the snapshots, one of them into the kernel, the edits saved as a new one.
void OfflineStore(const Globals& g, const std::string& note, host::web::SessionOptions& o) {
    o.snapshots = [&g] {
        auto store = OpenStore(g);
        host::web::Json list = host::web::Json::array();
        for (const auto& s : store->History())
            list.push_back({{"id", s.id}, {"time", s.taken}, {"source", s.source}, {"device", s.device.Text()}, {"values", s.values},
                           {"partial", s.partial}});
        return list;
    };
    o.applySnapshot = [&g](host::Kernel& k, const std::string& which) {
        auto store = OpenStore(g);
        host::store::Snapshot s;
        try {
            s = FindSnapshot(*store, which);
        } catch (const std::exception& e) {
            throw std::invalid_argument(e.what());  // the page asked for one that is not there
        }
        host::store::Apply(k, s);
        return s.id;
    };
    o.saveSnapshot = [&g, note](host::Kernel& k, std::int64_t from, const std::map<std::string, com::Variant>& edits) {
        auto store = OpenStore(g);
        std::set<std::string> edited;
        for (const auto& [name, value] : edits) edited.insert(name);
        return SaveOfflineEdits(*store, store->Load(from), "snapshot " + std::to_string(from) + " (ddhost web)", k, edited, "web", note);
    };
    o.report = [&g](const std::string& found, const std::string& left) {
        host::store::Report r;
        try {
            r = StoredReport(g, found, left);
        } catch (const UsageError& e) {
            throw std::invalid_argument(e.what());  // no such snapshot
        } catch (const host::store::StoreError& e) {
            throw std::invalid_argument(e.what());
        }
        std::string tag = r.left.device.Text();
        for (char& c : tag)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
        return host::web::Json{{"html", host::store::ReportHtml(r)},
                               {"filename", "report-" + tag + "-" + found + "-" + left + ".html"},
                               {"changed", r.Changed()},
                               {"writes", r.writes.size()}};
    };
    o.loadSnapshot = [&g](const std::string& which) {
        auto store = OpenStore(g);
        return FindSnapshot(*store, which);
    };
    o.openStore = [&g] { return OpenStore(g); };
    o.deviceKey = [&g](const host::hart::Identity& id) { return StoreKey(g, id); };
}
#endif

Runner Setup(CLI::App& sub, Globals& g) {
    auto opt = std::make_shared<WebOptions>();
    sub.add_option("--listen", opt->listen, "Address and port to serve on (port 0: any free one)")->capture_default_str();
    opt->values.Add(sub);
    sub.add_option("--hart-ip", opt->hartIp,
                   "Serve the embedded device over HART-IP too, on this port (or HOST:PORT; TCP and UDP), on the same event loop");
#if DDHOST_STORE
    sub.add_option("--offline", opt->offline, "Start offline on a stored configuration (snapshot number or file)");
#endif
    sub.add_option("--note", opt->note, "A note kept with the snapshots the session stores (uploads, offline edits)");
    return [&g, opt] {
        auto [address, port] = Listen(opt->listen);
        if (g.device == "none") throw UsageError("--device none: ddhost web needs a device");
        std::optional<host::hart::ip::Endpoint> hartIp;
        if (!opt->hartIp.empty()) {
            if (!g.device.empty() && g.device != "embedded") throw UsageError("--hart-ip: serves the embedded device only, not " + g.device);
            try {
                hartIp = host::hart::ip::ParseHostPort(opt->hartIp.find(':') == std::string::npos ? "127.0.0.1:" + opt->hartIp : opt->hartIp);
            } catch (const std::invalid_argument& e) {
                throw UsageError(std::string("--hart-ip: ") + e.what());
            }
        }
        Recorder recorder(g);
        recorder.SetNote(opt->note);
        host::web::SessionOptions so;
        static_cast<host::app::SessionSetup&>(so) = SessionOf(g, opt->values, &recorder);
        so.online.link.deadline.reset();  // the page stays, and connects again, for as long as it runs
        so.audit = &recorder;
        so.maxCommands = kMethodCommandLimit;
#if DDHOST_STORE
        OfflineStore(g, opt->note, so);
        so.startOffline = opt->offline;
#endif
        boost::asio::io_context io;
        host::web::PageSession session(so);
        host::web::Server server(io, session, {address, port, {}});
        if (!server.loopback())
            std::cerr << "ddhost web: warning: listening on " << address
                      << ", not only this computer: the access token is the only protection; keep the address to yourself.\n";
        // The HART-IP handler runs on the loop and takes the device's lock per frame (see
        // PageSession::Serve): it waits at most for the device to answer the worker's one command,
        // never for that command's time on a slow line.
        std::optional<host::hart::ip::Server> hartIpServer;
        if (hartIp)
            hartIpServer.emplace(io, *hartIp, session.HartIpLoops(), host::hart::ip::SessionLimits{},
                                 [&session](std::chrono::steady_clock::time_point now) { return session.BurstDue(now); });
        std::cout << "Open " << server.Address() << std::endl;
        if (hartIpServer) std::cout << "HART-IP on " << hartIp->host << ":" << hartIpServer->port() << " (tcp and udp)" << std::endl;
        session.Start();
        std::optional<boost::asio::signal_set> signals(std::in_place, io, SIGINT, SIGTERM);
        signals->async_wait([&](const boost::system::error_code& ec, int) {
            if (ec) return;
            server.Stop();
            if (hartIpServer) hartIpServer->Stop();
            io.stop();
        });
        io.run();
        signals.reset();  // a second Ctrl-C ends it at once
        // What the session left in the device, read whole once more: the record of the work.
        auto left = session.ReadAsLeft(
            [&] {
                if (!recorder.Wrote()) return false;
                std::cout << kReadingAsLeft << std::endl;
                recorder.SetNote(AsLeftNote(opt->note));
                return true;
            },
            [](host::app::Refresher& r) { return UploadWithProgress(r, true); });
        if (left.snapshot) std::cout << AsLeftStored(*left.snapshot) << std::endl;
        if (!left.error.empty()) {
            std::cerr << kAsLeftUnread << left.error << '\n';
            return 1;
        }
        return 0;
    };
}

Registrar reg("web", "The device in a browser: serves a page with menus, edits, methods, trend and print", &Setup);

}  // namespace
}  // namespace ddhost
