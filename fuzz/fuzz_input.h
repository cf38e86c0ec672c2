// Turning fuzzer input into what a host hands the component: values of every type and item names,
// registered ones mostly, near misses and garbage sometimes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/scripted_run.h"
#include "host/kernel/kernel.h"
#include "src/shell/data_model.h"

namespace ddfuzz {

using namespace testing_support;  // the script-driven operator, channel and gate

inline com::Variant ConsumeValue(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: return com::Variant();
        case 1: return com::Variant::I2(in.ConsumeIntegral<int16_t>());
        case 2: return com::Variant::I4(in.ConsumeIntegral<int32_t>());
        case 3: return com::Variant::UI1(in.ConsumeIntegral<uint8_t>());
        case 4: return com::Variant::R4(in.ConsumeFloatingPoint<float>());
        case 5: return com::Variant::R8(in.ConsumeFloatingPoint<double>());
        case 6: return com::Variant::Bool(in.ConsumeBool());
        case 7: {
            const double special[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                                      -0.0, 1e308, 4294967296.0};
            return com::Variant::R8(special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)]);
        }
        case 8: return com::Variant::Str(in.ConsumeRandomLengthString(32));
        default: return com::Variant::I4(in.ConsumeIntegralInRange(-2, 260));  // small codes hit the conditions
    }
}

// The registered names by kind, as the host's item table holds them after the Init operations.
struct Catalog {
    std::map<int32_t, std::vector<std::string>> byKind;
    std::vector<std::string> all;

    explicit Catalog(const host::Kernel& k) {
        for (const auto& it : k.items()) {
            byKind[it.kind].push_back(it.name);
            all.push_back(it.name);
        }
    }
    const std::vector<std::string>& Of(int32_t kind) const {
        static const std::vector<std::string> none;
        auto it = byKind.find(kind);
        return it == byKind.end() ? none : it->second;
    }
};

inline std::string ConsumeName(FuzzedDataProvider& in, const Catalog& cat, int32_t kind) {
    int pick = in.ConsumeIntegralInRange(0, 7);
    if (pick == 7 || cat.all.empty()) return in.ConsumeRandomLengthString(48);
    const auto& own = cat.Of(kind);
    const std::string& base = (pick == 6 || own.empty()) ? cat.all[in.ConsumeIntegralInRange<size_t>(0, cat.all.size() - 1)]
                                                         : own[in.ConsumeIntegralInRange<size_t>(0, own.size() - 1)];
    if (pick != 5 || base.empty()) return base;
    // A near miss: one byte changed, dropped or added.
    std::string s = base;
    size_t at = in.ConsumeIntegralInRange<size_t>(0, s.size() - 1);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: s[at] = static_cast<char>(s[at] ^ in.ConsumeIntegralInRange(1, 255)); break;
        case 1: s.erase(at, 1); break;
        default: s.insert(at, 1, static_cast<char>(in.ConsumeIntegral<uint8_t>())); break;
    }
    return s;
}

// Sets up to 64 values, each on a registered variable.
inline void ConsumeValues(FuzzedDataProvider& in, const Catalog& cat, host::Kernel& k) {
    const auto& vars = cat.Of(ht::KindVariable);
    if (vars.empty()) return;
    int n = in.ConsumeIntegralInRange(0, 64);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i)
        k.SetValue(vars[in.ConsumeIntegralInRange<size_t>(0, vars.size() - 1)], ConsumeValue(in));
}

inline std::unique_ptr<host::Kernel> NewKernel() {
    auto k = std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel()));
    k->InitAll();
    return k;
}

// One input in four makes one of the first `calls` kernel service calls fail.
inline void ConsumeKernelFailure(FuzzedDataProvider& in, host::Kernel& k, long calls) {
    if (in.ConsumeIntegralInRange(0, 3) == 0)
        k.FailAt(in.ConsumeIntegralInRange<long>(1, calls), static_cast<com::HRESULT>(0x8004D00A));
}

// A script read from the rest of the input; once it is used up every answer is 0.
class InputScript final : public Script {
public:
    explicit InputScript(FuzzedDataProvider& in) : in_(in) {}
    std::uint32_t Next(std::uint32_t bound) override {
        if (bound == 0) return in_.ConsumeIntegral<std::uint32_t>();
        return in_.ConsumeIntegralInRange<std::uint32_t>(0, bound - 1);
    }

private:
    FuzzedDataProvider& in_;
};

[[noreturn]] inline void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace ddfuzz
