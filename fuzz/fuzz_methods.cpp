// Method bodies in the shipping method host, with an operator and a device that answer as the
// input says, operations that fail and runs that abort where it says, over arbitrary values and
// with kernel failures injected at random.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

        Faults faults;
        faults.scriptedAborts = in.ConsumeBool();
        faults.scriptedFailures = in.ConsumeBool();
        faults.opLimit = 2000;
        const bool dialogAborts = in.ConsumeBool();
        int runs = in.ConsumeIntegralInRange(1, 3);
        std::vector<std::pair<std::string, bool>> plan;
        for (int i = 0; i < runs; ++i) plan.emplace_back(ConsumeName(in, cat, ht::KindMethod), in.ConsumeBool());
        // A run asked for under a handle the host never gave out.
        const int32_t strayHandle = in.ConsumeIntegral<int32_t>();

        InputScript script(in);
        faults.script = &script;
        ScriptOperator op(script, dialogAborts);
        ScriptChannel channel(script);
        host::env::RunOptions options;
        options.allEvents = true;
        options.gate = faults.Gate();
        options.maxCommands = 200;
        host::env::MethodHost host(*k, op, channel, std::move(options));
        for (const auto& step : plan) host.Run(step.first, step.second);
        // A name that is no method runs nothing and succeeds; only a method's body needs an environment.
        const auto& methods = cat.Of(ht::KindMethod);
        const bool isMethod = std::find(methods.begin(), methods.end(), plan.front().first) != methods.end();
        com::VBool inAbort = com::VFalse;
        if (k->model()->ExecuteMethodBody(k->kernel(), k->componentModel(), plan.front().first, strayHandle, &inAbort) ==
                com::S_OK &&
            isMethod && strayHandle != 1)
            Fail("stray handle", "a body ran without an environment");
    }
    if (com::LiveObjects() != live) Fail("reference counts", "host objects left alive");
    return 0;
}
