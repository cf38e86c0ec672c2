// Arbitrary value sets and item names through every Compute operation, with host failures injected
// at random. Checks: nothing crashes or escapes, a name the operation does not know costs no host
// call, and every host object is released again.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_input.h"
#include "support/operations.h"

using namespace ddfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long live = com::LiveObjects();
    {
        auto k = NewKernel();
        static const Catalog cat(*k);
        ConsumeValues(in, cat, *k);
        ConsumeKernelFailure(in, *k, 400);

        auto ops = testing_support::ComputeOperations();
        for (int step = 0; step < 32 && in.remaining_bytes() > 0; ++step) {
            const auto& op = ops[in.ConsumeIntegralInRange<size_t>(0, ops.size() - 1)];
            std::string name = ConsumeName(in, cat, op.kind);
            const auto& own = cat.Of(op.kind);
            bool known = std::find(own.begin(), own.end(), name) != own.end();
            long before = k->serviceCalls();
            k->ClearLogs();
            com::HRESULT hr = op.run(k->model(), k->kernel(), k->componentModel(), name, nullptr);
            if (!known && (hr != com::S_OK || k->serviceCalls() != before || !k->reads().empty()))
                Fail(op.name, "a name it does not know reached the host: '" + name + "'");
        }
    }
    if (com::LiveObjects() != live) Fail("reference counts", "host objects left alive");
    return 0;
}
