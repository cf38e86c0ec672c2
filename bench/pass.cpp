/*
 * Pairs items with the operations of their kind once, in the constructor, so a run only walks the
 * finished list. A failed step is counted and the run goes on.
 */
#include "bench/pass.h"

namespace bench {

Pass::Pass(const host::Kernel& k) {
    for (const auto& item : k.items()) {
        ++items;
        for (const auto& op : testing_support::ComputeOperations())
            if (op.kind == item.kind) steps.push_back({&op, item.name});
    }
}

long Pass::Run(hc::IDDDataModel* m, hc::IKernel* kernel, hc::IComponentModel* cm) const {
    long failed = 0;
    for (const auto& s : steps)
        if (com::Failed(s.op->run(m, kernel, cm, s.name, nullptr))) ++failed;
    return failed;
}

long Pass::RunOn(hc::IDDDataModel* m, hc::IKernel* kernel, hc::IComponentModel* cm,
                 const std::map<int32_t, com::ComPtr<com::IUnknown>>& objects) const {
    // Needs an object for each kind in steps: at throws std::out_of_range for a missing one.
    long failed = 0;
    for (const auto& s : steps)
        if (com::Failed(s.op->run(m, kernel, cm, s.name, objects.at(s.op->kind).get()))) ++failed;
    return failed;
}

}  // namespace bench
