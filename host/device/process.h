// The process the simulated Veltrix 40 measures: mass flow after a deterministic profile, density
// and temperature drifting slowly, totalisers integrating the flow. Every value is a function of the
// seed and the time since the device started, so a test that pins the clock gets the same numbers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace host::device {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// steady: the values stay as they are set (the default, what a reproducible session shows);
// ramp: the flow climbs from 0 to 120 % of the upper range value over ten minutes and starts again;
// noisy: the flow scatters about its starting value.
enum class Profile { Steady, Ramp, Noisy };
std::optional<Profile> ParseProfile(std::string_view name);  // steady, ramp, noisy

// The measured values in base units (kg/s, kg/m3, K) at one moment.
struct ProcessValues {
    double massFlow;
    double density;
    double temperature;
};

class Process {
public:
    // `start`: the values at time 0, in base units.
    Process(Profile profile, std::uint32_t seed, ProcessValues start);
    Profile profile() const { return profile_; }
    // The values `elapsed` after the start; `upperRange` (kg/s) is 100 % of the ramp. A steady
    // process gives its starting values.
    ProcessValues At(std::chrono::duration<double> elapsed, double upperRange) const;

private:
    double Noise(std::int64_t slot) const;  // about -1 to 1, the same for the same seed and slot

    Profile profile_;
    std::uint32_t seed_;
    ProcessValues start_;
};

}  // namespace host::device
