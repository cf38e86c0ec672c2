// A full pass: every Compute operation for every registered item of its kind, once, each on a
// fresh host object, as a full upload does.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/kernel/kernel.h"
#include "support/operations.h"

namespace bench {

struct Step {
    const testing_support::Operation* op;
    std::string name;
};

struct Pass {
    std::vector<Step> steps;
    long items = 0;

    // Built from what the reference kernel registered after the Init operations.
    explicit Pass(const host::Kernel& k);
    // Runs every step on a fresh host object each; returns how many failed (a pass on a healthy
    // host fails none).
    long Run(hc::IDDDataModel* m, hc::IKernel* kernel, hc::IComponentModel* cm) const;
    // The same, filling one given object per kind over and over (the null host's preallocated ones),
    // so that no call the pass itself makes is counted as the component's.
    long RunOn(hc::IDDDataModel* m, hc::IKernel* kernel, hc::IComponentModel* cm,
               const std::map<int32_t, com::ComPtr<com::IUnknown>>& objects) const;
};

}  // namespace bench
