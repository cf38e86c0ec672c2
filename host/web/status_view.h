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

#include "host/web/json_view.h"

namespace host::web {

// One bit of a status byte as the description classifies it.
struct StatusBit {
    std::int64_t bit = 0;
    std::vector<int> classes;  // status class indexes
    bool bad = false;          // an output class marks the outputs not valid
    bool manual = false;       // an output class marks the outputs held at a fixed value
    bool classified = false;   // the entry has a status-class set at all
};
// What one bit-enumeration entry says about its bit.
StatusBit Classify(std::int64_t bit, ht::BitEnumValue* entry);

// "failure" (values not valid), "check" (outputs fixed), "warning" (the device's hardware, software
// or process) or "info" (events, configuration changed, more status available).
std::string Severity(const std::string& variable, const StatusBit& bit);

// The status bytes of a description: its labelled bit-enumerated variables whose bits carry status
// classes, in registration order, with their bits. Found once per kernel.
class StatusBytes {
public:
    const std::vector<std::pair<std::string, std::vector<StatusBit>>>& Of(Kernel& k);

private:
    Kernel* k_ = nullptr;
    std::vector<std::pair<std::string, std::vector<StatusBit>>> bytes_;
};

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
// {"label", "read": bool, "ok": bool,
//  "bytes": [{"name","label","value","read","age","stale"}],
//  "groups": [{"severity", "conditions": [{"variable","byte","bit","text","classes","since"}]}]}
// Groups come most serious first and only when they hold a condition.
nlohmann::json StatusDisplayJson(Kernel& k, view::MenuView& view, StatusHistory& history, const Ages& ages);

}  // namespace host::web
