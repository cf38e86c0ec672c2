// A device's health in the five status signals plants use (failure, function check, out of
// limits, maintenance required, good), from the status bits it reports and the classes its
// description gives each bit. The one mapping table, in words, is docs/health.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/kernel/kernel.h"

namespace host::app {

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

// The status bytes of a description: its labelled bit-enumerated variables whose bits carry status
// classes, in registration order, with their bits. Found once per kernel.
class StatusBytes {
public:
    const std::vector<std::pair<std::string, std::vector<StatusBit>>>& Of(Kernel& k);

private:
    Kernel* k_ = nullptr;
    std::vector<std::pair<std::string, std::vector<StatusBit>>> bytes_;
};

// A status byte as the kernel holds it; nullopt while unread or unknown.
std::optional<std::int64_t> StatusByte(Kernel& k, const std::string& name);

// Most serious first.
enum class Signal { Failure, Check, OutOfLimits, Maintenance, Good };
inline constexpr Signal kSignals[] = {Signal::Failure, Signal::Check, Signal::OutOfLimits, Signal::Maintenance, Signal::Good};
// "failure", "check", "out-of-limits", "maintenance", "good".
const char* SignalName(Signal s);

// The signal a set bit raises; nullopt for a bit that says nothing of the device's health now
// (more status available, configuration changed, a restart, an event without a class of its own).
std::optional<Signal> SignalOf(const std::string& variable, const StatusBit& bit);

// The device's health from its status bytes as the kernel holds them: the most serious signal of
// their set bits, good when none raises one. Nullopt while any status byte is unread: unknown is
// never good.
std::optional<Signal> HealthOf(Kernel& k, StatusBytes& bytes);

}  // namespace host::app
