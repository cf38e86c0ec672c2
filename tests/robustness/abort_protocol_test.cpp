// The abort protocol in the shipping method host, with an abort reported from the n-th check on,
// for every check a clean run makes: the aborted body runs the abort-method list as it read it,
// in order, each as a nested run, asks for the list again and ends; run as an abort method, the
// same body ignores the abort and runs to its end.
#include <gtest/gtest.h>

#include "tests/robustness/injection.h"
#include "tests/support/fixture.h"

namespace {

using robustness::ExecuteBody;
using testing_support::Faults;
using testing_support::MakeKernel;

class AbortProtocol : public testing_support::LeakCheck {
protected:
    static constexpr long kOpLimit = 3000;
};

TEST_F(AbortProtocol, AnAbortedBodyRunsItsAbortMethodsAndEnds) {
    auto k = MakeKernel();
    long trials = 0;
    long withAbortMethods = 0;
    for (const auto& item : k->items()) {
        if (item.kind != ht::KindMethod) continue;
        Faults clean;
        clean.opLimit = kOpLimit;
        ExecuteBody(*k, item.name, clean, false);
        for (long n : robustness::FailurePoints(clean.checks)) {
            Faults run;
            // Headroom for the abort methods a late abort still runs.
            run.opLimit = 2 * kOpLimit;
            run.abortAtCheck = n;
            std::string what = item.name + " aborted at check " + std::to_string(n);
            auto t = ExecuteBody(*k, item.name, run, false);
            ASSERT_EQ(t.hr, com::S_OK) << what;
            ASSERT_GT(run.abortReportedAt, 0) << what;
            // After the aborting check the body itself only reads its abort-method list ...
            for (const auto& op : run.Ops(0, static_cast<std::size_t>(run.abortReportedAt)))
                EXPECT_EQ(op, "AbortMethods") << what;
            // ... and each method on it ran once, in list order, as its own nested run ...
            auto environments = testing_support::Environments(t.transcript);
            std::vector<std::string> nested(environments.begin() + 1, environments.end());
            EXPECT_EQ(nested, testing_support::ListReadAfterAbort(t.transcript)) << what;
            withAbortMethods += nested.empty() ? 0 : 1;
            // ... with the abort ignored, so none of them ran an abort list of its own.
            for (int e = 1; e < static_cast<int>(environments.size()); ++e)
                for (const auto& op : run.Ops(e)) EXPECT_NE(op, "AbortMethods") << what << ", nested " << environments[e];
            ++trials;
        }
    }
    EXPECT_GT(trials, 0) << "no method body checks for an abort";
    // The host keeps only methods it knows on the list: some bodies must still get theirs to run.
    EXPECT_GT(withAbortMethods, 0) << "no aborted body ran an abort method";
}

TEST_F(AbortProtocol, RunAsAnAbortMethodABodyIgnoresTheAbort) {
    auto k = MakeKernel();
    long trials = 0;
    for (const auto& item : k->items()) {
        if (item.kind != ht::KindMethod) continue;
        Faults clean;
        clean.opLimit = kOpLimit;
        com::HRESULT cleanHr = ExecuteBody(*k, item.name, clean, true).hr;
        for (long n : robustness::FailurePoints(clean.checks)) {
            Faults run;
            run.opLimit = kOpLimit;
            run.abortAtCheck = n;
            std::string what = item.name + " in abort, aborted at check " + std::to_string(n);
            auto t = ExecuteBody(*k, item.name, run, true);
            EXPECT_EQ(t.hr, cleanHr) << what;
            EXPECT_EQ(run.Ops(0), clean.Ops(0)) << what;
            EXPECT_EQ(testing_support::Environments(t.transcript).size(), 1u) << what;
            ++trials;
        }
    }
    EXPECT_GT(trials, 0) << "no method body checks for an abort";
}

}  // namespace
