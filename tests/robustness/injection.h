// Shared pieces of the fault-injection tests.
#pragma once

#include <string_view>
#include <vector>

#include "support/method_environment.h"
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

// Runs one method body in an environment recorded into `run`. The operator tours every option of
// every list and answers alike on every run, so looping bodies end and a run compares with its
// clean one.
inline com::HRESULT ExecuteBody(host::Kernel& k, std::string_view name, testing_support::RunState& run, bool inAbort = false) {
    testing_support::TourScript tour;
    k.SetEnvironmentProvider(testing_support::Provider(run, tour));
    com::VBool flag = com::ToVBool(inAbort);
    com::HRESULT hr = k.model()->ExecuteMethodBody(k.kernel(), k.componentModel(), name, 7, &flag);
    k.SetEnvironmentProvider(nullptr);
    return hr;
}

}  // namespace robustness
