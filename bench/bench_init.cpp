// The eight Init operations, each on a fresh host, and load-to-first-answer: the component file
// loaded, the data model made through DllGetClassObject, every Init run and the first variable
// computed.
#include <benchmark/benchmark.h>

#include <memory>

#include "host/kernel/loader.h"
#include "host/kernel/loaded_component.h"
#include "src/shell/data_model.h"
#include "support/operations.h"

namespace {

// No Init has run on the returned kernel, so the caller decides which ones fall inside the timing.
std::unique_ptr<host::Kernel> FreshKernel() {
    return std::make_unique<host::Kernel>(com::ComPtr<hc::IDDDataModel>::Attach(ddc::NewDataModel()));
}

// The argument indexes InitOperations. Each iteration builds and destroys its kernel with the
// timer paused, so only the one Init call is measured and it never meets items from an earlier
// iteration.
void BM_Init(benchmark::State& state) {
    const auto& init = testing_support::InitOperations()[static_cast<std::size_t>(state.range(0))];
    std::size_t registered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto k = FreshKernel();
        state.ResumeTiming();
        com::HRESULT hr = (k->model()->*init.run)(k->componentModel(), k->commandList(), k->relationList());
        state.PauseTiming();
        if (com::Failed(hr)) state.SkipWithError("Init failed");
        // Read before the reset, because the items belong to the kernel; the counter shows the
        // last iteration's value.
        registered = k->items().size();
        k.reset();
        state.ResumeTiming();
    }
    state.SetLabel(init.name);
    state.counters["items"] = static_cast<double>(registered);
}
// DenseRange includes both ends, hence the minus one: eight operations give arguments 0 to 7.
BENCHMARK(BM_Init)->DenseRange(0, static_cast<int>(testing_support::InitOperations().size()) - 1)->Unit(benchmark::kMicrosecond);

// Times the Inits together on one kernel, where BM_Init gives each a kernel of its own.
void BM_InitAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto k = FreshKernel();
        state.ResumeTiming();
        k->InitAll();
        state.PauseTiming();
        k.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InitAll)->Unit(benchmark::kMicrosecond);

void BM_LoadToFirstAnswer(benchmark::State& state) {
    const std::string path = host::DefaultComponentPath();
    for (auto _ : state) {
        auto component = std::make_unique<host::LoadedComponent>(path);  // load, DllGetClassObject, every Init
        host::Kernel& k = component->kernel();
        // Points into the kernel's items, so it is valid only while the component is loaded.
        const host::RegisteredItem* first = nullptr;
        for (const auto& it : k.items())
            if (it.kind == ht::KindVariable) {
                first = &it;
                break;
            }
        // With no variable registered, the iteration measures loading and Init alone. The result
        // object is released at the end of this block, before the component is unloaded.
        if (first) {
            auto obj = ht::New<ht::VariableItem>();
            ht::VariableItem* p = obj.get();
            benchmark::DoNotOptimize(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), first->name, &p));
        }
        state.PauseTiming();
        component.reset();  // unload outside the measurement
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadToFirstAnswer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
