// A host call that fails, at any point of any operation, ends that operation with the host's own
// error, leaks nothing and crashes nothing. The tests walk every registered item of every kind, so
// they grow with the description.
#include <gtest/gtest.h>

#include "tests/robustness/injection.h"
#include "tests/support/fixture.h"
#include "support/operations.h"

namespace {

using robustness::ExecuteBody;
using robustness::FailurePoints;
using robustness::kEnvironmentFault;
using robustness::kKernelFault;
using testing_support::MakeKernel;

class FaultInjection : public testing_support::LeakCheck {};

TEST_F(FaultInjection, EveryInitOperationPassesTheHostErrorThrough) {
    for (const auto& init : testing_support::InitOperations()) {
        auto fresh = [] { return std::make_unique<host::Kernel>(testing_support::LoadedDataModel()); };
        auto run = [&](host::Kernel& k) {
            return (k.model()->*init.run)(k.componentModel(), k.commandList(), k.relationList());
        };
        long calls = 0;
        {
            auto k = fresh();
            k->FailAt(0);
            ASSERT_EQ(run(*k), com::S_OK) << init.name;
            calls = k->serviceCalls();
        }
        for (long n : FailurePoints(calls)) {
            auto k = fresh();
            k->FailAt(n, kKernelFault);
            EXPECT_EQ(run(*k), kKernelFault) << init.name << " with host call " << n << " of " << calls << " failing";
        }
    }
}

// Each operation first runs clean to learn how many host calls it makes; then each of those calls
// fails in turn. The clean run's own result does not matter here: whatever it was, a failure
// injected before or at its end must be what the host gets back.
TEST_F(FaultInjection, EveryComputeOperationPassesTheHostErrorThrough) {
    long trials = 0;
    for (const auto& values : testing_support::ValueSets()) {
        auto k = MakeKernel();
        values.apply(*k);
        for (const auto& op : testing_support::ComputeOperations()) {
            for (const auto& item : k->items()) {
                if (item.kind != op.kind) continue;
                k->FailAt(0);
                op.run(k->model(), k->kernel(), k->componentModel(), item.name, nullptr);
                long calls = k->serviceCalls();
                for (long n : FailurePoints(calls)) {
                    k->FailAt(n, kKernelFault);
                    EXPECT_EQ(op.run(k->model(), k->kernel(), k->componentModel(), item.name, nullptr), kKernelFault)
                        << op.name << "(" << item.name << "), values " << values.name << ", host call " << n << " of "
                        << calls << " failing";
                    ++trials;
                }
            }
        }
        k->FailAt(0);
    }
    EXPECT_GT(trials, 0) << "no Compute operation calls the host";
}

// Method bodies fail through two doors: the kernel services and the shipping method environment.
// The operator tours every option of every list, so looping bodies end and every call can fail in
// turn.
TEST_F(FaultInjection, EveryMethodBodyPassesHostAndEnvironmentErrorsThrough) {
    auto k = MakeKernel();
    long trials = 0;
    for (const auto& item : k->items()) {
        if (item.kind != ht::KindMethod) continue;
        testing_support::Faults clean;
        clean.opLimit = 3000;
        k->FailAt(0);
        ExecuteBody(*k, item.name, clean);
        const long calls = k->serviceCalls();
        const long ops = clean.ops;
        for (long n : FailurePoints(calls)) {
            testing_support::Faults run;
            run.opLimit = clean.opLimit;
            k->FailAt(n, kKernelFault);
            EXPECT_EQ(ExecuteBody(*k, item.name, run).hr, kKernelFault)
                << item.name << " with kernel call " << n << " of " << calls << " failing";
            ++trials;
        }
        k->FailAt(0);
        for (long n : FailurePoints(std::min(ops, clean.opLimit))) {
            testing_support::Faults run;
            run.opLimit = clean.opLimit;
            run.failAtOp = n;
            run.failHr = kEnvironmentFault;
            EXPECT_EQ(ExecuteBody(*k, item.name, run).hr, kEnvironmentFault)
                << item.name << " with environment operation " << n << " of " << ops << " failing";
            ++trials;
        }
    }
    EXPECT_GT(trials, 0) << "no method body calls the host";
}

}  // namespace
