// The commands of the simulated Veltrix 40 as data: number, request and reply layout, the check
// that may refuse a request and the effect of one it takes. The device answers by looking a
// command up here; a number not in the table answers 64.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "host/device/device_state.h"
#include "host/hart/codec.h"
#include "host/hart/layout.h"

namespace host::device {

// Response codes the device gives.
enum : std::uint8_t {
    kOk = 0,
    kInvalidSelection = 2,
    kTooHigh = 3,
    kTooLow = 4,
    kTooFewBytes = 5,
    kInvalidValueSelection = 6,
    kWriteProtected = 7,
    kNotFixed = 9,
    kMultidrop = 11,
    kNotImplemented = 64,
    kBusy = 32,
    kDelayedInitiated = 33,
    kDelayedRunning = 34,
    kCommLongitudinalParity = 0x08,  // with bit 7: the request's check byte was wrong
    // Range and zero commands (35, 36, 37, 43).
    kProcessTooHigh = 9,
    kProcessTooLow = 10,
    kLowerTooHigh = 9,
    kLowerTooLow = 10,
    kUpperTooHigh = 11,
    kUpperTooLow = 12,
    kBothOutOfLimits = 13,
    kSpanTooSmall = 14,  // a warning: the values are taken
    kInvalidSpan = 29,
};

// One request being answered: the state, the request data, and the answer built so far.
struct Context {
    DeviceState& state;
    std::span<const std::uint8_t> data;
    bool silent = false;  // set by a command that must not answer at all

    hart::Bytes Status(std::uint8_t rc) const { return {rc, state.DeviceStatus()}; }
    // The status bytes and `items` read from the store, with `extra` values over it.
    hart::Bytes Answer(std::uint8_t rc, const hart::Layout& items, const hart::Staged& extra = {}) const;
    // The request decoded by `layout`; nullopt when it is shorter.
    std::optional<hart::Staged> Take(const hart::Layout& layout) const;
    // Takes staged values into the store and marks the configuration changed.
    void Accept(const hart::Staged& values);
};

struct Command {
    std::uint8_t number;
    hart::Layout request;   // what a request must carry (shorter: 5)
    hart::Layout reply;     // read from the store after the effect, with the values the effect gives
    bool writes = false;    // refused while write protected (7)
    // 0 or a warning to go on with; any other code refuses the request.
    std::function<std::uint8_t(Context&, const hart::Staged& request)> check;
    // What the request does; the values it returns are read before the store's in the reply.
    // Empty: a write takes the request into the store, a read changes nothing.
    std::function<hart::Staged(Context&, const hart::Staged& request)> effect;
    // Set for a command whose layouts depend on the request (144, 145): answers on its own.
    std::function<hart::Bytes(Context&)> custom;
};

// A data item typed as the device keeps it; the items of the names in order.
hart::Field Item(const std::string& name);
hart::Layout Items(std::initializer_list<const char*> names);
hart::Field FloatItem(const std::string& name);
hart::Field ByteItem(const std::string& name);

// The command families; the table joins them.
void AddUniversalCommands(std::vector<Command>& table);
void AddCommonPracticeCommands(std::vector<Command>& table);
void AddDeviceSpecificCommands(std::vector<Command>& table);
const Command* FindCommand(std::uint8_t number);

// Runs a command found in the table against a request.
hart::Bytes Run(const Command& command, Context& context);

// The device variables of command 33 and the dynamic variables: their value and 16-bit unit.
struct DeviceVariable {
    int code;
    const char* value;
    const char* unit;
};
const DeviceVariable* FindDeviceVariable(int code);  // also 246 to 249: PV, SV, TV, QV
// PV mass flow, SV density, TV temperature, QV volume flow.
inline constexpr int kDynamicVariables[4] = {0, 3, 5, 1};

// Commands 1, 2 and 3 may be published in burst mode (command 108).
bool Burstable(int command);

}  // namespace host::device
