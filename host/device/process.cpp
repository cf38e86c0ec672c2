#include "host/device/process.h"

#include <cmath>
#include <numbers>

namespace host::device {
namespace {

constexpr double kRampSeconds = 600;
constexpr double kNoiseSlot = 0.1;  // a new scatter every 100 ms
constexpr double kTwoPi = 2 * std::numbers::pi;

// A 64-bit mix of a number: consecutive inputs give unrelated outputs.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

std::optional<Profile> ParseProfile(std::string_view n) {
    if (n == "steady") return Profile::Steady;
    if (n == "ramp") return Profile::Ramp;
    if (n == "noisy") return Profile::Noisy;
    return std::nullopt;
}

Process::Process(Profile profile, std::uint32_t seed, ProcessValues start) : profile_(profile), seed_(seed), start_(start) {}

double Process::Noise(std::int64_t slot) const {
    // The sum of four uniform numbers: bell-shaped, bounded.
    double sum = 0;
    std::uint64_t h = Mix(static_cast<std::uint64_t>(seed_) << 32 ^ static_cast<std::uint64_t>(slot));
    for (int i = 0; i < 4; ++i, h = Mix(h)) sum += static_cast<double>(h >> 11) / 9007199254740992.0;  // [0, 1)
    return (sum - 2) / 2;
}

ProcessValues Process::At(std::chrono::duration<double> elapsed, double upperRange) const {
    if (profile_ == Profile::Steady) return start_;
    const double t = elapsed.count();
    ProcessValues v = start_;
    // Slow drifts: half a kg/m3 over an hour, a degree and a half over an hour and a half, with a
    // phase of their own per seed.
    double phase = static_cast<double>(Mix(seed_) % 1000) / 1000 * kTwoPi;
    v.density = start_.density + 0.5 * std::sin(kTwoPi * t / 3600 + phase);
    v.temperature = start_.temperature + 1.5 * std::sin(kTwoPi * t / 5400 + phase);
    if (profile_ == Profile::Ramp) {
        v.massFlow = 1.2 * upperRange * std::fmod(t, kRampSeconds) / kRampSeconds;
    } else {
        // Two percent scatter and a slow swing of five percent.
        double slot = std::floor(t / kNoiseSlot);
        v.massFlow = start_.massFlow * (1 + 0.02 * Noise(static_cast<std::int64_t>(slot)) + 0.05 * std::sin(kTwoPi * t / 300 + phase));
    }
    return v;
}

}  // namespace host::device
