// The one state of the simulated Veltrix 40: its parameter store (values in the units its unit
// parameters name), the modes and flags of its status byte, and the process that moves the measured
// values. Every command reads or writes this; nothing is kept twice.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/device/parameters.h"
#include "host/device/process.h"
#include "host/hart/codec.h"
#include "host/hart/values.h"
#include "host/hart/wire_model.h"

namespace host::device {

// Who the device says it is in command 0: the maker's HART manufacturer code and its device type.
inline constexpr std::uint8_t kManufacturer = 17;
inline constexpr std::uint8_t kDeviceType = 78;

// Device-status bits.
using hart::kStatusColdStart;
using hart::kStatusConfigChanged;
using hart::kStatusFixedCurrent;
using hart::kStatusMoreStatus;
using hart::kStatusNonPvOutOfLimits;
using hart::kStatusPvOutOfLimits;
using hart::kStatusSaturated;

// The sensor's limits of the mass flow, kg/h, and the smallest span of a range.
inline constexpr double kSensorLimit = 18000.0;
inline constexpr double kMinimumSpan = 36.0;

struct Options {
    std::uint8_t hardwareRevision = 1;  // the output-module code: 1, 3 or 8
    std::uint32_t deviceId = 0x00A41C;
    std::uint8_t pollingAddress = 0;
    bool writeProtected = false;
    Profile profile = Profile::Steady;
    std::uint32_t seed = 1;
    Clock clock;  // empty: the steady clock
    std::chrono::milliseconds burstPeriod{1000};
    // Paces the replies as a loop at its bit rate would (shared by the devices of one loop); none:
    // at once.
    std::shared_ptr<hart::WireClock> wire;
};

// A number as the device's 4-byte float. A conversion may leave the float's range (the largest
// float in g/s given in t/d): it becomes infinite, as the device's own float arithmetic makes it.
com::Variant AsFloat(double v);

class DeviceState {
public:
    explicit DeviceState(const Options& o);

    hart::MapValues store;
    bool fixed = false;  // fixed-current mode (command 40)
    bool configChanged = false;
    bool coldStart = true;
    bool resetPending = false;
    double zeroTrim = 0, gainTrim = 0;
    double pvZero = 0;  // kg/h taken off the measured flow by command 43
    std::array<std::uint8_t, kTransmitterStatusBytes> injected{};  // bits set from outside (tests)

    double Num(std::string_view name) const;
    int Int(std::string_view name) const { return static_cast<int>(Num(name)); }
    void SetFloat(std::string_view name, double v);
    bool writeProtected() const { return Num("write_protect") != 0; }
    bool multidrop() const { return Num("polling_address") != 0; }

    // Moves the process to `now` (measured values, totals) and refreshes what follows from the state.
    void Advance(std::chrono::steady_clock::time_point now);
    // The loop current, percent of range and the status bytes as the state gives them.
    void Refresh();
    std::uint8_t DeviceStatus() const;

    // What a selection of reset_totalizers, zero_adjust_start or system_reset does: 0, or the
    // response code when it cannot be done. The selection itself returns to 0, "cancel".
    std::uint8_t Select(std::string_view selection, int value);
    // Command 43 and the zero adjust: the flow now measured becomes zero, within 5 % of the span.
    std::uint8_t ZeroAdjust();

    // The range of output 1 in the unit of the primary variable.
    double UpperRange() const;
    double LowerRange() const;
    // A mass flow in kg/h expressed in the primary variable's unit, and back.
    double PvFromKgPerHour(double v) const;
    double PvToKgPerHour(double v) const;

    // A new code for a 16-bit unit parameter: every value held in it is re-expressed, the unit
    // parameters that showed the same unit follow, and the local display code says the same.
    void ChangeUnit(std::string_view unitVariable, int code);
    // ChangeUnit, unless a value it re-expresses would leave the float's range: then nothing
    // changes and the answer is false.
    bool TryChangeUnit(std::string_view unitVariable, int code);
    bool TryChangeLocalUnit(std::string_view local, int localCode);
    // A new local display unit: the unit parameters it governs change with it.
    void ChangeLocalUnit(std::string_view local, int localCode);
    // A value written with its unit, checked against the limits the device keeps in its factory
    // unit: 0, or the response code of a value out of them.
    std::uint8_t CheckLimits(const Parameter& p, double value, int unitCode) const;
    // The rules of a range of current output `output` (1 or 2), whichever command writes it: both
    // ends in `unitCode`, which must be a unit of the quantity the output is assigned; a mass flow
    // within the sensor limits; a span that is not zero and in which the percent of range stays a
    // number. 0, the warning of a span below the minimum, or the response code of the violation.
    std::uint8_t CheckRange(int output, double upper, double lower, int unitCode) const;

private:
    void Integrate(int which, double kgPerSecond, double m3PerSecond, double seconds);

    Options options_;
    std::map<std::string, int, std::less<>> factoryUnits_;  // the unit each limit is kept in
    Process process_;
    std::chrono::steady_clock::time_point start_, last_;
    std::optional<double> lastKgPerSecond_;
    std::array<double, 2> totals_{};  // totalizer_1 and _2 as counted, in their units  // the flow at the last step: totals add the mean of two
};

}  // namespace host::device
