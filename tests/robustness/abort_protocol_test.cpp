// The abort protocol under an environment that reports an abort from the n-th check on, for every
// check a clean run makes: the aborted body runs the abort-method list as it stood at that check,
// in order, each as a nested run, asks for the list again and ends; run as an abort method, the
// same body ignores the abort and runs to its end.
#include <gtest/gtest.h>

#include <set>

#include "tests/robustness/injection.h"
#include "tests/support/fixture.h"

namespace {

using robustness::ExecuteBody;
using testing_support::MakeKernel;

class AbortProtocol : public testing_support::LeakCheck {
protected:
    static std::vector<std::string> Ops(const testing_support::RunState& run, int environment, std::size_t from = 0) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < run.calls.size(); ++i)
            if (run.calls[i].environment == environment) out.push_back(run.calls[i].op);
        return out;
    }

    static constexpr long kOpLimit = 3000;
};

TEST_F(AbortProtocol, AnAbortedBodyRunsItsAbortMethodsAndEnds) {
    auto k = MakeKernel();
    long trials = 0;
    for (const auto& item : k->items()) {
        if (item.kind != ht::KindMethod) continue;
        testing_support::RunState clean;
        clean.opLimit = kOpLimit;
        ExecuteBody(*k, item.name, clean, false);
        for (long n : robustness::FailurePoints(clean.checks)) {
            testing_support::RunState run;
            // Headroom for the abort methods a late abort still runs.
            run.opLimit = 2 * kOpLimit;
            run.abortAtCheck = n;
            std::string what = item.name + " aborted at check " + std::to_string(n);
            ASSERT_EQ(ExecuteBody(*k, item.name, run, false), com::S_OK) << what;
            ASSERT_GT(run.abortReportedAt, 0) << what;
            // After the aborting check the body itself only reads its abort-method list ...
            for (const auto& op : Ops(run, 0, static_cast<std::size_t>(run.abortReportedAt)))
                EXPECT_EQ(op, "AbortMethods") << what;
            // ... and each method on it ran once, in list order, as its own nested run ...
            std::vector<std::string> nested(run.environments.begin() + 1, run.environments.end());
            EXPECT_EQ(nested, run.listWhenAborted) << what;
            // ... with the abort ignored, so none of them ran an abort list of its own.
            for (int e = 1; e < static_cast<int>(run.environments.size()); ++e)
                for (const auto& op : Ops(run, e)) EXPECT_NE(op, "AbortMethods") << what << ", nested " << run.environments[e];
            ++trials;
        }
    }
    EXPECT_GT(trials, 0) << "no method body checks for an abort";
}

TEST_F(AbortProtocol, RunAsAnAbortMethodABodyIgnoresTheAbort) {
    auto k = MakeKernel();
    long trials = 0;
    for (const auto& item : k->items()) {
        if (item.kind != ht::KindMethod) continue;
        testing_support::RunState clean;
        clean.opLimit = kOpLimit;
        com::HRESULT cleanHr = ExecuteBody(*k, item.name, clean, true);
        for (long n : robustness::FailurePoints(clean.checks)) {
            testing_support::RunState run;
            run.opLimit = kOpLimit;
            run.abortAtCheck = n;
            std::string what = item.name + " in abort, aborted at check " + std::to_string(n);
            EXPECT_EQ(ExecuteBody(*k, item.name, run, true), cleanHr) << what;
            EXPECT_EQ(Ops(run, 0), Ops(clean, 0)) << what;
            EXPECT_EQ(run.environments.size(), 1u) << what;
            ++trials;
        }
    }
    EXPECT_GT(trials, 0) << "no method body checks for an abort";
}

}  // namespace
