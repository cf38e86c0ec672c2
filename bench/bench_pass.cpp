// Full pass against the reference host, the same pass against the null host (the floor), and the
// component's own heap allocations per pass.
#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>

#include "bench/alloc_counter.h"
#include "bench/null_host.h"
#include "bench/pass.h"
#include "src/shell/data_model.h"

namespace {

using testing_support::ValueSets;

// One null object per kind, made through the null factory.
std::map<int32_t, com::ComPtr<com::IUnknown>> NullObjects() {
    std::map<int32_t, com::ComPtr<com::IUnknown>> objects;
    for (const auto& op : testing_support::ComputeOperations()) objects[op.kind] = testing_support::NewObjectOf(op.kind);
    return objects;
}

std::unique_ptr<host::Kernel> NewKernel() {
    auto k = std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel()));
    k->InitAll();
    return k;
}

// The pass on the null host with every variable reading `value`, run once to warm up. The null
// object factory stays installed while this lives.
struct NullHostPass {
    explicit NullHostPass(int32_t value) : k(NewKernel()), pass(*k), model(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel())) {
        bench::null_host::SetValue(com::Variant::I4(value));
        bench::null_host::Install();
        nk = bench::null_host::Kernel();
        ncm = bench::null_host::Model();
        objects = NullObjects();
        Run();
    }
    ~NullHostPass() { bench::null_host::Uninstall(); }
    NullHostPass(const NullHostPass&) = delete;
    NullHostPass& operator=(const NullHostPass&) = delete;

    long Run() const { return pass.RunOn(model.get(), nk, ncm, objects); }

    std::unique_ptr<host::Kernel> k;
    bench::Pass pass;
    com::ComPtr<hc::IDDDataModel> model;
    hc::IKernel* nk = nullptr;
    hc::IComponentModel* ncm = nullptr;
    std::map<int32_t, com::ComPtr<com::IUnknown>> objects;
};

// Reference host: items per second over the pass, host service calls per pass, and (for scale)
// every heap allocation of the pass, the recording host objects' own included.
void BM_FullPass(benchmark::State& state) {
    const auto& values = ValueSets()[static_cast<std::size_t>(state.range(0))];
    auto k = NewKernel();
    values.apply(*k);
    bench::Pass pass(*k);
    pass.Run(k->model(), k->kernel(), k->componentModel());  // warm: code tables the host computes once

    k->FailAt(0);
    bench::alloc::Start();
    long failed = pass.Run(k->model(), k->kernel(), k->componentModel());
    auto heap = bench::alloc::Stop();
    const double calls = static_cast<double>(k->serviceCalls());

    for (auto _ : state) benchmark::DoNotOptimize(pass.Run(k->model(), k->kernel(), k->componentModel()));

    state.SetLabel(values.name);
    state.SetItemsProcessed(state.iterations() * pass.items);
    state.counters["items"] = static_cast<double>(pass.items);
    state.counters["ops"] = static_cast<double>(pass.steps.size());
    state.counters["failed_ops"] = static_cast<double>(failed);
    state.counters["service_calls"] = calls;
    state.counters["host_heap_allocs"] = static_cast<double>(heap.count);
}
BENCHMARK(BM_FullPass)->DenseRange(0, static_cast<int>(ValueSets().size()) - 1)->Unit(benchmark::kMicrosecond);

// CPU time of this process, for figures computed inside a benchmark.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// What one call into the null host costs by itself (an indirect call and a counter), measured the
// same way as the pass.
__attribute__((noinline)) double BareCallSeconds() {
    ht::ItemReference* obj = bench::null_host::AnyObject();
    constexpr int kCalls = 20'000'000;
    const double t0 = CpuSeconds();
    for (int i = 0; i < kCalls; ++i) {
        benchmark::DoNotOptimize(obj);
        benchmark::DoNotOptimize(obj->Kind());
    }
    return (CpuSeconds() - t0) / kCalls;
}

// Null host: the component's time per host call it makes. Every variable reads the same value here.
// time_per_host_call is the whole pass over its host calls; own_time_per_host_call first takes off
// what the null host's calls (reference counting included) cost by themselves.
void BM_Floor(benchmark::State& state) {
    const NullHostPass floor(static_cast<int32_t>(state.range(0)));

    auto& c = bench::null_host::counters();
    c = {};
    long failed = floor.Run();
    const auto perPass = c;

    const double t0 = CpuSeconds();
    for (auto _ : state) benchmark::DoNotOptimize(floor.Run());
    const double passSeconds = (CpuSeconds() - t0) / static_cast<double>(state.iterations());
    const double bare = BareCallSeconds();

    const double iters = static_cast<double>(state.iterations());
    state.SetLabel("every value " + std::to_string(state.range(0)));
    state.SetItemsProcessed(state.iterations() * floor.pass.items);
    state.counters["failed_ops"] = static_cast<double>(failed);
    state.counters["host_calls"] = static_cast<double>(perPass.calls);
    state.counters["refcount_calls"] = static_cast<double>(perPass.refcounts);
    if (perPass.calls > 0)
        state.counters["time_per_host_call"] = benchmark::Counter(static_cast<double>(perPass.calls) * iters,
                                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (perPass.calls > 0) {
        const double hostSeconds = bare * static_cast<double>(perPass.calls + perPass.refcounts);
        state.counters["bare_call_ns"] = bare * 1e9;
        state.counters["own_time_per_host_call_ns"] = (passSeconds - hostSeconds) / static_cast<double>(perPass.calls) * 1e9;
    }
}
BENCHMARK(BM_Floor)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// The bare cost of one host call on the null host (a virtual call and a counter), the part of the
// floor figure that is not the component's.
void BM_NullHostCall(benchmark::State& state) {
    ht::ItemReference* obj = bench::null_host::AnyObject();
    for (auto _ : state) {
        benchmark::DoNotOptimize(obj);
        benchmark::DoNotOptimize(obj->Kind());
    }
}
BENCHMARK(BM_NullHostCall);

// Heap allocations the component makes of its own per full pass: on the null host nothing the
// host does allocates, so whatever is counted is the component's.
void BM_Memory(benchmark::State& state) {
    const NullHostPass floor(static_cast<int32_t>(state.range(0)));
    bench::alloc::Tally total;
    for (auto _ : state) {
        bench::alloc::Start();
        floor.Run();
        auto t = bench::alloc::Stop();
        total.count += t.count;
        total.bytes += t.bytes;
    }
    const double iters = static_cast<double>(state.iterations());
    state.SetLabel("every value " + std::to_string(state.range(0)));
    state.counters["component_allocs_per_pass"] = static_cast<double>(total.count) / iters;
    state.counters["component_bytes_per_pass"] = static_cast<double>(total.bytes) / iters;
}
BENCHMARK(BM_Memory)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
