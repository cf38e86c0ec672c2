// Shared pieces of the fault-injection tests.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scripted_run.h"
#include "hostlib/com/com.h"

namespace robustness {

// Codes no host operation returns by itself, so a result equal to one of them was passed through.
inline constexpr com::HRESULT kKernelFault = static_cast<com::HRESULT>(0x8004D00Au);
inline constexpr com::HRESULT kEnvironmentFault = static_cast<com::HRESULT>(0x8004D00Bu);

// The call numbers to fail: all of them for short operations; for long ones the first and last
// stretches, where set-up and wind-down go wrong, and an even sample in between.
inline std::vector<long> FailurePoints(long calls) {
    std::vector<long> out;
    constexpr long kAll = 256, kEdge = 96, kMiddle = 64;
    if (calls <= kAll) {
        for (long n = 1; n <= calls; ++n) out.push_back(n);
        return out;
    }
    for (long n = 1; n <= kEdge; ++n) out.push_back(n);
    long span = calls - 2 * kEdge;
    for (long i = 1; i <= kMiddle; ++i) out.push_back(kEdge + span * i / (kMiddle + 1));
    for (long n = calls - kEdge + 1; n <= calls; ++n) out.push_back(n);
    return out;
}

// Runs one method body in the shipping method host, every environment operation passing `faults`.
// The operator tours every option of every list and answers alike on every run, and every command
// is answered with zeros, so looping bodies end and a run compares with its clean one. The
// kernel's values are put back afterwards: what one run assigns does not steer the next.
struct Trial {
    com::HRESULT hr;
    nlohmann::ordered_json transcript;
};

inline Trial ExecuteBody(host::Kernel& k, std::string_view name, testing_support::Faults& faults, bool inAbort = false) {
    std::vector<std::pair<std::string, com::Variant>> values;
    for (const auto& item : k.items())
        if (item.kind == ht::KindVariable) values.emplace_back(item.name, k.Value(item.name));
    testing_support::TourScript tour;
    testing_support::ScriptOperator op(tour);
    testing_support::ScriptChannel channel(tour);
    host::env::RunOptions options;
    options.allEvents = true;
    options.gate = faults.Gate();
    host::env::RunResult r;
    {
        host::env::MethodHost host(k, op, channel, std::move(options));
        r = host.Run(name, inAbort);
    }
    for (const auto& [n, v] : values) k.SetValue(n, v);
    return {r.hr, std::move(r.transcript)};
}

}  // namespace robustness
