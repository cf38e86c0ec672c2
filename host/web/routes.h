// The JSON API of ddhost web in one table: every route's method, path pattern, whether it needs the
// access token, what it does and which handler answers it; and the names of the events pushed to
// every tab. The server refuses what the table does not hold (404, or 405 with Allow); the device
// session answers what it holds. docs/web-api.md documents the same table (a test holds them equal).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace host::web {

// Who answers a route: the server itself, the device session's worker, or the session at once.
enum class Op {
    Events,       // the event stream (server)
    DeviceIcon,   // the component's icons (server, without the token: an <img> sends none)
    MakerIcon,
    State,
    Header,
    Menu,
    Methods,
    StartMethod,  // answered at once; the run goes on on the worker
    Run,          // answered without the worker (it may wait in the run's dialog)
    AnswerRun,
    Status,
    Variable,
    Edit,
    TrendInfo,
    Trend,
    Print,
    Connect,
    Upload,
    Snapshots,
    Offline,
    OfflineSave,
    OfflineCompare,
    OfflinePlan,
    OfflineRestore,
    Online,
    Report,
};

struct Route {
    std::string_view method;   // GET (HEAD too) or POST
    std::string_view pattern;  // /api/... with {name} for one path segment
    bool token;                // the access token is needed
    Op op;
    std::string_view summary;
};

// Every route of the API.
std::span<const Route> Routes();

struct RouteMatch {
    const Route* route = nullptr;               // null: no route for this method (see allowed)
    std::map<std::string, std::string> params;  // the {name} segments
    std::string allowed;                        // the path is known but not for this method: "GET, HEAD"
    const std::string& param(const std::string& name) const { return params.at(name); }
};
// The route for `method` and the decoded `path` (from "/api/"). HEAD is matched as GET.
RouteMatch MatchRoute(std::string_view method, std::string_view path);

// The events every tab receives on /api/events.
enum class Event { State, Values, Menus, Cycle, Progress, Dialog, RunEnd, Trend, Error, WriteSettled, Notice };
struct EventInfo {
    Event event;
    std::string_view name;
    std::string_view summary;
};
std::span<const EventInfo> EventTable();
std::string_view EventName(Event e);

}  // namespace host::web
