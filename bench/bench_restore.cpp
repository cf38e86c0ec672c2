// Restoring a configuration on a 1200 bit/s loop: the modelled wire time of a restore of N
// variables (reading what the plan needs, the writes, their read-backs) against the least it can
// take: the same writes and read-backs, and the cheapest reads whose replies carry what the plan
// needs. The device is paced by the wire model on a virtual clock, so the figures are the same on
// every machine; the benchmark's time is that modelled time (manual time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <limits>

#include "host/app/edit.h"
#include "host/app/refresh.h"
#include "host/app/upload.h"
#include "host/store/capture.h"
#include "host/store/restore.h"
#include "src/shell/data_model.h"

namespace {

using host::app::Names;
using host::hart::WireClock;
using host::hart::WireModel;

std::unique_ptr<host::Kernel> FreshKernel() {
    auto k = std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel()));
    k->InitAll();
    return k;
}

double Seconds(host::hart::WireTime t) { return std::chrono::duration<double>(t).count(); }

// Variables a replacement device differs in, with the configuration's values: a plain restore.
const std::pair<const char*, com::Variant> kChanges[] = {
    {"timeconst1", com::Variant::R4(2.5f)},       {"pulsewidth", com::Variant::R4(1.0f)},
    {"low_flow_cutoff", com::Variant::R4(10.0f)}, {"display_damping", com::Variant::I4(7)},
    {"LCD_contrast", com::Variant::I4(20)},       {"averaging_drip", com::Variant::I4(12)},
    {"timeconst2", com::Variant::R4(3.0f)},       {"message", com::Variant::Str("RESTORED CONFIGURATION")},
    {"tag", com::Variant::Str("FT-202")},         {"descriptor", com::Variant::Str("RESTORED")},
    {"date", com::Variant::Str("2025-01-01")},
};

// The configuration of a device like the one on the loop, with the first `n` changes; with `unit`
// also in t/h (the values held in the unit re-expressed as the device does it).
host::store::Snapshot Configuration(std::size_t n, bool unit) {
    auto k = FreshKernel();
    host::app::Online device(*k, "embedded");
    host::app::UploadResult up = host::app::Upload(*k, device);
    if (unit) {
        const com::Variant before = k->Value("units_massflow_local");
        k->SetValue("units_massflow_local", com::Variant::I4(7));
        auto route = host::app::FindWriteRoute(*k, device.commands(), "units_massflow_local");
        if (!route || !host::app::Write(*k, device.device(), *route, "units_massflow_local", before).accepted) std::abort();
        up = host::app::Upload(*k, device);
    }
    host::store::Snapshot s = host::store::Capture(*k, host::store::KeyOf(device.identity()), up, "bench");
    for (std::size_t i = 0; i < n; ++i)
        for (auto& v : s.values)
            if (v.name == kChanges[i].first) v.value = kChanges[i].second;
    return s;
}

// The least wire time of reads whose replies carry every variable of `needs` some read carries:
// an exact search over the reads carrying the first variable still missing.
double MinimumSeconds(const std::vector<host::app::ReadStep>& steps, const std::vector<double>& cost, const Names& needs) {
    Names carried;
    for (const auto& s : steps)
        for (const auto& v : s.carries)
            if (needs.count(v)) carried.insert(v);
    double best = std::numeric_limits<double>::infinity();
    std::function<void(const Names&, double)> search = [&](const Names& missing, double spent) {
        if (spent >= best) return;
        if (missing.empty()) {
            best = spent;
            return;
        }
        const std::string& first = *missing.begin();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& c = steps[i].carries;
            if (std::find(c.begin(), c.end(), first) == c.end()) continue;
            Names rest = missing;
            for (const auto& v : c) rest.erase(v);
            search(rest, spent + cost[i]);
        }
    };
    search(carried, 0);
    return best;
}

// A kernel connected to an embedded device paced at 1200 bit/s on a virtual clock.
struct Loop {
    std::shared_ptr<WireClock> wire = std::make_shared<WireClock>(WireModel{}, false);
    std::unique_ptr<host::Kernel> k = FreshKernel();
    std::unique_ptr<host::app::Online> online;
    Loop() {
        host::app::OnlineOptions o;
        o.device.wire = wire;
        online = std::make_unique<host::app::Online>(*k, "embedded", o);
    }
};

// The wire time of each read alone.
std::vector<double> StepCosts() {
    Loop l;
    host::app::Refresher r(*l.k, *l.online);
    std::vector<double> out;
    for (const auto& s : r.steps()) {
        auto before = l.wire->elapsed();
        if (s.step.index) l.k->SetValue(host::app::kIndexVariable, com::Variant::I4(*s.step.index));
        l.online->device().Send(s.step.command);
        out.push_back(Seconds(l.wire->elapsed() - before));
    }
    return out;
}

// Arguments: the variables that differ, and 1 when the mass flow unit differs too (one write more,
// and the values it re-expresses read again after the writes).
void BM_Restore(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const bool unit = state.range(1) != 0;
    const host::store::Snapshot target = Configuration(n, unit);
    const std::vector<double> cost = StepCosts();
    double total = 0, minimum = 0, reads = 0, writes = 0;
    for (auto _ : state) {
        Loop l;
        const auto start = l.wire->elapsed();  // after command 0
        const std::size_t startCount = l.wire->transactions();
        host::app::Refresher reader(*l.k, *l.online);
        const Names needs = host::store::ReadForRestore(*l.k, reader, l.online->commands(), target);
        const host::store::RestorePlan plan = host::store::PlanRestore(*l.k, l.online->commands(), target);
        const auto writing = l.wire->elapsed();
        const std::size_t writingCount = l.wire->transactions();
        auto done = host::store::ExecuteRestore(*l.k, *l.online, plan);
        const auto written = l.wire->elapsed();
        host::store::ReadFollowing(*l.k, reader, plan, done);
        if (plan.Count() != n + (unit ? 1 : 0) || std::any_of(done.begin(), done.end(), [](const auto& o) { return !o.ok(); })) {
            std::fprintf(stderr, "%s", host::store::PlanText(plan).c_str());
            for (const auto& o : done) std::fprintf(stderr, "%s: %s\n", o.item->name.c_str(), o.Outcome().c_str());
            state.SkipWithError("the restore did not write what was planned");
        }
        total = Seconds(l.wire->elapsed() - start);
        minimum = MinimumSeconds(reader.steps(), cost, needs) + Seconds(written - writing);
        reads = static_cast<double>(writingCount - startCount);
        writes = static_cast<double>(l.wire->transactions() - writingCount);
        state.SetIterationTime(total);
    }
    state.counters["wire_s"] = total;
    state.counters["minimum_s"] = minimum;
    state.counters["ratio"] = total / minimum;
    state.counters["reads"] = reads;
    state.counters["writes_and_readbacks"] = writes;
}

// The whole upload the restore used to start with (and make again after each rank of writes).
void BM_FullUpload(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        Loop l;
        const auto start = l.wire->elapsed();
        host::app::Upload(*l.k, *l.online);
        total = Seconds(l.wire->elapsed() - start);
        state.SetIterationTime(total);
    }
    state.counters["wire_s"] = total;
}

BENCHMARK(BM_Restore)->Args({1, 0})->Args({4, 0})->Args({11, 0})->Args({11, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullUpload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
