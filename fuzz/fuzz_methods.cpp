// Method bodies under an environment that answers, fails and aborts as the input says, over
// arbitrary values and with kernel failures injected at random.
#include <string>

#include "fuzz/fuzz_input.h"

using namespace ddfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long live = com::LiveObjects();
    {
        auto k = NewKernel();
        static const Catalog cat(*k);
        ConsumeValues(in, cat, *k);
        ConsumeKernelFailure(in, *k, 200);

        RunState run;
        run.scriptedAborts = in.ConsumeBool();
        run.scriptedFailures = in.ConsumeBool();
        run.opLimit = 2000;
        int runs = in.ConsumeIntegralInRange(1, 3);
        std::vector<std::pair<std::string, bool>> plan;
        for (int i = 0; i < runs; ++i) plan.emplace_back(ConsumeName(in, cat, ht::KindMethod), in.ConsumeBool());
        // Seed the abort list with methods, as earlier statements of a real run would.
        for (int i = in.ConsumeIntegralInRange(0, 3); i > 0; --i) run.abortList.push_back(ConsumeName(in, cat, ht::KindMethod));

        InputScript script(in);
        k->SetEnvironmentProvider(Provider(run, script));
        int32_t obj = in.ConsumeIntegral<int32_t>();
        for (auto& [name, abort] : plan) {
            com::VBool inAbort = com::ToVBool(abort);
            k->model()->ExecuteMethodBody(k->kernel(), k->componentModel(), name, obj, &inAbort);
        }
        k->SetEnvironmentProvider(nullptr);
    }
    if (com::LiveObjects() != live) Fail("reference counts", "host objects left alive");
    return 0;
}
