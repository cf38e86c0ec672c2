/*
 * Holds the web API as two constant tables, one of routes and one of pushed events, and matches
 * requests against the first. A path is cut at its slashes and compared segment by segment with
 * each pattern, and the method is looked at only once the path fits, which lets the caller tell an
 * unknown path from a wrong method. The server matches a request when its header arrives and again
 * when it is routed. Results point into the tables, which live as long as the program.
 */
#include "host/web/routes.h"

#include <optional>
#include <vector>

namespace host::web {

namespace {

// The first row that fits both path and method wins, so a pattern that overlaps a wider one must
// stand before it. A path with two methods has two rows. The false in the icon rows is what lets
// the server answer them without a token.
constexpr Route kRoutes[] = {
    {"GET", "/api/events", true, Op::Events, "the event stream every tab listens to"},
    {"GET", "/api/icons/device", false, Op::DeviceIcon, "the component's device icon"},
    {"GET", "/api/icons/maker", false, Op::MakerIcon, "the component's manufacturer icon"},
    {"GET", "/api/state", true, Op::State, "the session: mode, connection, device, upload, languages, toolbar"},
    {"GET", "/api/header", true, Op::Header, "the header menu with the identity and the status bytes"},
    {"GET", "/api/menu/{name}", true, Op::Menu, "a menu's entries, its stale values read first"},
    {"GET", "/api/methods", true, Op::Methods, "the methods the menus offer"},
    {"POST", "/api/methods/{name}", true, Op::StartMethod, "starts a method; it talks through events"},
    {"GET", "/api/runs/{id}", true, Op::Run, "a run's record and transcript"},
    {"POST", "/api/runs/{id}/answer", true, Op::AnswerRun, "answers the dialog a run waits in"},
    {"GET", "/api/status", true, Op::Status, "the status display: every set condition by severity"},
    {"GET", "/api/variable/{name}", true, Op::Variable, "a variable as its editor needs it, read when stale"},
    {"POST", "/api/variable/{name}", true, Op::Edit, "writes a variable (with its edit actions)"},
    {"GET", "/api/trend", true, Op::TrendInfo, "the trend's variables and period"},
    {"POST", "/api/trend", true, Op::Trend, "a tab starts or stops watching the trend"},
    {"GET", "/api/print", true, Op::Print, "the print view's tree of menus and values"},
    {"POST", "/api/connect", true, Op::Connect, "connects to the device again"},
    {"POST", "/api/upload", true, Op::Upload, "reads every value of the device again"},
    {"GET", "/api/snapshots", true, Op::Snapshots, "the stored configurations"},
    {"POST", "/api/offline", true, Op::Offline, "goes offline over a stored configuration"},
    {"POST", "/api/offline/save", true, Op::OfflineSave, "saves the offline edits as a new configuration"},
    {"POST", "/api/offline/compare", true, Op::OfflineCompare, "the offline configuration against the connected device"},
    {"POST", "/api/offline/plan", true, Op::OfflinePlan, "the writes that would put the offline configuration into the device"},
    {"POST", "/api/offline/restore", true, Op::OfflineRestore, "executes the plan shown, if it is still the plan"},
    {"POST", "/api/online", true, Op::Online, "back online: connects, or uploads again"},
    {"GET", "/api/report", true, Op::Report, "the as-found / as-left report over two stored configurations"},
};

// An Event added to the enumeration needs a row here, since EventName answers "error" for one it
// does not find.
constexpr EventInfo kEvents[] = {
    {Event::State, "state", "the session changed (not for the upload's progress alone)"},
    {Event::Values, "values", "values whose value, validity or staleness changed"},
    {Event::Menus, "menus", "open menus a changed value is on: reload them"},
    {Event::Cycle, "cycle", "the open menus' changing values were read again, changed or not"},
    {Event::Progress, "progress", "the upload's progress"},
    {Event::Dialog, "dialog", "a run asks"},
    {Event::RunEnd, "run-end", "a run ended"},
    {Event::Trend, "trend", "a point of the trend"},
    {Event::Error, "error", "something failed outside any request"},
    {Event::WriteSettled, "write-settled", "a write of unknown outcome read back"},
    {Event::Notice, "notice", "news of the device's status byte"},
};

// The leading slash yields an empty first piece: "/api/menu/x" gives "", "api", "menu" and "x". A
// trailing slash adds an empty last piece, so "/api/state/" does not fit "/api/state". The pieces
// are views into the argument, which must outlive them.
std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const auto slash = path.find('/', start);
        // With no slash left the length is huge, and substr cuts it at the end of the text.
        out.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

// The pattern's parameters from `path`; nullopt when it does not fit.
std::optional<std::map<std::string, std::string>> Fit(std::string_view pattern, const std::vector<std::string_view>& path) {
    const auto want = Split(pattern);
    // A parameter stands for exactly one segment, so differing counts can never fit.
    if (want.size() != path.size()) return std::nullopt;
    std::map<std::string, std::string> params;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The braces must enclose at least one character; "{}" would be compared literally.
        if (want[i].size() > 2 && want[i].front() == '{' && want[i].back() == '}') {
            // An empty name is no match: "/api/menu/" ends as an unknown path, not as a menu
            // without a name.
            if (path[i].empty()) return std::nullopt;
            params[std::string(want[i].substr(1, want[i].size() - 2))] = std::string(path[i]);
        } else if (want[i] != path[i]) return std::nullopt;
    }
    return params;
}

}  // namespace

std::span<const Route> Routes() { return kRoutes; }
std::span<const EventInfo> EventTable() { return kEvents; }

// Falls back to a valid event name, so the caller never gets an empty one.
std::string_view EventName(Event e) {
    for (const auto& i : kEvents)
        if (i.event == e) return i.name;
    return "error";
}

RouteMatch MatchRoute(std::string_view method, std::string_view path) {
    // The table has no HEAD rows; the GET row answers for both.
    if (method == "HEAD") method = "GET";
    // Split once for all rows. The path is already decoded, so a slash that was escaped inside a
    // name separates segments too.
    const auto segments = Split(path);
    RouteMatch m;
    for (const auto& r : kRoutes) {
        auto params = Fit(r.pattern, segments);
        if (!params) continue;
        if (r.method == method) {
            // The loop variable is a reference into kRoutes, so this address stays valid after the
            // return; a copy would dangle.
            m.route = &r;
            m.params = std::move(*params);
            // A POST to "/api/trend" passes the GET row first and has noted "GET, HEAD" by now,
            // which must not go out with a match.
            m.allowed.clear();
            return m;
        }
        // DELETE on "/api/variable/x" collects "GET, HEAD" and then "POST", giving "GET, HEAD,
        // POST" for the Allow header. The search keeps a method from being listed twice.
        const std::string allow = r.method == "GET" ? "GET, HEAD" : std::string(r.method);
        if (m.allowed.find(allow) == std::string::npos) m.allowed += (m.allowed.empty() ? "" : ", ") + allow;
    }
    // No route here: an empty allowed means the path is unknown (404), a filled one that only the
    // method is wrong (405).
    return m;
}

}  // namespace host::web
