// The host's own status display (the toolbar's Status entry names no menu of the description): the
// device status byte and the extended status bytes, each set bit with its text, grouped by how
// serious it is, with when the condition was first seen.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/app/health.h"
#include "host/web/json_view.h"

namespace host::web {

using app::Classify;
using app::StatusBit;
using app::StatusBytes;

// The group of the status display a set bit goes to: its health signal (app::SignalName), or
// "info" for a bit that raises none (more status available, configuration changed, events).
std::string Severity(const std::string& variable, const StatusBit& bit);

// When each set bit was first seen: a bit seen set gets the time then; one seen clear loses it. A
// byte never read (or unknown) changes nothing.
class StatusHistory {
public:
    void Observe(Kernel& k, std::int64_t nowMs);
    void Observe(Kernel& k);  // now
    std::optional<std::int64_t> Since(const std::string& variable, std::int64_t bit) const;
    StatusBytes& bytes() { return bytes_; }

private:
    StatusBytes bytes_;
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> since_;
};

// GET /api/status:
// {"label", "read": bool, "ok": bool, "health": signal name or null (a status byte unread),
//  "bytes": [{"name","label","value","read","age","stale"}],
//  "groups": [{"severity", "conditions": [{"variable","byte","bit","text","classes","since"}]}]}
// Groups come most serious first and only when they hold a condition.
nlohmann::json StatusDisplayJson(Kernel& k, view::MenuView& view, StatusHistory& history, const Ages& ages);

}  // namespace host::web
