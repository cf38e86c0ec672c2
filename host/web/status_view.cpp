/*
 * Remembers since when each status bit has been set and turns the device's status bytes into the
 * JSON of a status display. StatusDisplayJson first lets the history observe the kernel, then
 * walks the bytes, lists each one and files its set bits under the name Severity gives them. The
 * groups are copied out last, in order of seriousness. The first-seen times live only in the
 * StatusHistory, so the same one has to be passed from call to call.
 */
#include "host/web/status_view.h"

#include <algorithm>
#include <chrono>

namespace host::web {

using Json = nlohmann::json;

namespace {

std::int64_t NowMs() {
    // Wall-clock time, so an adjustment of the system clock shows in the times stored.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string Severity(const std::string& variable, const StatusBit& b) {
    const auto s = app::SignalOf(variable, b);
    return s ? app::SignalName(*s) : "info";
}

void StatusHistory::Observe(Kernel& k) { Observe(k, NowMs()); }

void StatusHistory::Observe(Kernel& k, std::int64_t nowMs) {
    for (const auto& [name, bits] : bytes_.Of(k)) {
        auto n = app::StatusByte(k, name);
        if (!n) continue;
        for (const auto& b : bits) {
            const auto key = std::make_pair(name, b.bit);
            // An entry may be a mask of several bits and counts as set only when all of them are:
            // mask 0x30 is clear in a byte of 0x10. try_emplace leaves an existing time alone, so
            // a bit that stays set keeps its first one.
            if (b.bit != 0 && (*n & b.bit) == b.bit) since_.try_emplace(key, nowMs);
            else since_.erase(key);
        }
    }
}

std::optional<std::int64_t> StatusHistory::Since(const std::string& variable, std::int64_t bit) const {
    auto it = since_.find({variable, bit});
    return it == since_.end() ? std::nullopt : std::optional(it->second);
}

Json StatusDisplayJson(Kernel& k, view::MenuView& view, StatusHistory& history, const Ages& ages) {
    // Must come before the loop, so that a bit found set for the first time already has its time
    // in this reply.
    history.Observe(k);
    Json bytes = Json::array();
    std::map<std::string, Json> groups;
    bool allRead = true;
    for (const auto& [name, bits] : history.bytes().Of(k)) {
        view::VariableInfo v = view.Variable(name);
        const auto n = app::StatusByte(k, name);
        allRead &= n.has_value();
        auto age = ages.age(name);
        bytes.push_back({{"name", name},
                         {"label", v.label},
                         {"value", n ? Json(*n) : Json(nullptr)},
                         {"read", n.has_value()},
                         {"age", age ? Json(*age) : Json(nullptr)},
                         {"stale", n.has_value() && ages.stale(name)}});
        // An unread byte is still listed, with a null value, but adds no condition.
        if (!n) continue;
        for (const auto& b : bits) {
            if (b.bit == 0 || (*n & b.bit) != b.bit) continue;
            std::string text;
            for (const auto& [bit, t] : v.bits)
                if (bit == b.bit) text = t;
            auto since = history.Since(name, b.bit);
            // A new group starts as a null Json, which push_back turns into an array.
            groups[Severity(name, b)].push_back({{"variable", name},
                                                 {"byte", v.label.empty() ? name : v.label},
                                                 {"bit", b.bit},
                                                 {"text", text},
                                                 {"classes", b.classes},
                                                 {"since", since ? Json(*since) : Json(nullptr)}});
        }
    }
    Json out = Json::array();
    // Most serious first; "info" raises no signal and comes last.
    std::vector<std::string> order;
    // Works as a filter too: a group whose name is not in this list would not reach the output.
    for (app::Signal s : app::kSignals)
        if (s != app::Signal::Good) order.push_back(app::SignalName(s));
    order.push_back("info");
    for (const auto& s : order)
        if (auto it = groups.find(s); it != groups.end()) out.push_back({{"severity", s}, {"conditions", it->second}});
    // Only information (more status available, configuration changed) is still a device that is well.
    const bool ok = allRead && std::all_of(out.begin(), out.end(), [](const Json& g) { return g["severity"] == "info"; });
    const auto health = app::HealthOf(k, history.bytes());
    return {{"read", allRead}, {"ok", ok}, {"health", health ? Json(app::SignalName(*health)) : Json(nullptr)}, {"bytes", bytes}, {"groups", out}};
}

}  // namespace host::web
