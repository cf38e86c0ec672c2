/*
 * Carries one edited value from the kernel to the device, together with the action runs around it.
 * CommitEdit sets the value, runs the post-edit actions, looks up the command that carries the
 * variable, writes, and re-reads what depends on it; several stages end the edit early with their
 * own outcome. RecordActions passes a list of runs to the audit and picks out the first failure
 * for CommitEdit. RunPostReadActions handles the actions that follow a read, one method at a time,
 * and carries on after a failure.
 */
#include "host/app/session_ops.h"

namespace host::app {

std::vector<std::string> RunPostReadActions(Kernel& k, Online& device, const std::vector<std::string>& variables, int maxCommands,
                                            Audit* audit, const std::string& origin) {
    std::vector<std::string> failures;
    env::ScriptedOperator nobody({});
    for (const auto& a : PostReadActions(k, variables)) {
        for (const auto& run : RunActions(k, nobody, device.device(), {a.method}, a.variable, device.MethodOptions(maxCommands))) {
            // Recorded before the result is checked, so successful runs reach the audit as well.
            if (audit) audit->Method(k, device.commands(), a.method, run, origin + ", post-read action");
            if (com::Succeeded(run.hr)) continue;
            failures.push_back("post-read action " + a.method + " of " + a.variable + " failed: " + run.error);
        }
    }
    return failures;
}

const env::RunResult* RecordActions(Kernel& k, hart::KernelCommands& commands, Audit& audit,
                                    const std::vector<env::RunResult>& runs, const std::string& origin) {
    // Two passes, so that runs after a failure are recorded too. The pointer returned refers into
    // `runs`, which must outlive it.
    for (const auto& r : runs) audit.Method(k, commands, r.transcript.at("method").get<std::string>(), r, origin);
    for (const auto& r : runs)
        if (com::Failed(r.hr)) return &r;
    return nullptr;
}

EditResult CommitEdit(Kernel& k, Online& device, Refresher* refresher, env::Operator& op, Audit& audit, const EditRequest& edit) {
    const view::VariableInfo& v = *edit.variable;
    const std::string& name = v.name;
    EditResult out;
    // A copy, taken before SetValue below replaces the value.
    const com::Variant previous = k.Value(name);
    const bool wasUnknown = k.IsUnknown(name);
    auto reread = [&] {
        if (!refresher) return;
        // A hart::Error from here, or from postRead, goes to rereadError instead of leaving
        // CommitEdit, so a completed write keeps its outcome and its post-write actions still run.
        try {
            refresher->Written(name);
            refresher->Drain(Refresher::Priority::Shown);
            if (std::vector<std::string> read = refresher->TakeRead(); !read.empty() && edit.postRead) edit.postRead(read);
        } catch (const hart::Error& e) {
            out.rereadError = e.what();
        }
    };
    k.SetValue(name, edit.value);
    if (!v.postEdit.empty()) {
        out.postEdit = RunActions(k, op, device.device(), v.postEdit, name, edit.options);
        // `failed` points into out.postEdit: moving the result keeps it valid, but a copy's
        // pointer would still refer to the source's vector.
        if ((out.failed = RecordActions(k, device.commands(), audit, out.postEdit, edit.origin + ", post-edit action"))) {
            // Back to what the host held before, unknown if it was.
            k.SetValue(name, previous);
            if (wasUnknown) k.MarkUnknown(name);
            out.outcome = EditResult::Outcome::ActionFailed;
            return out;
        }
    }
    out.route = FindWriteRoute(k, device.commands(), name);
    if (!out.route) {
        out.outcome = EditResult::Outcome::HostOnly;
        return out;
    }
    // The actions have already sent the carrying command, so it is not sent again. The post-write
    // actions run only after the write below.
    if (SentCommand(out.postEdit, out.route->command)) {
        out.outcome = EditResult::Outcome::WrittenByActions;
        reread();
        return out;
    }
    out.write = Write(k, device.device(), *out.route, name, previous);
    audit.Write(name, previous, edit.value, out.route->command, out.write, edit.origin);
    // Tested ahead of `accepted`, so that an unknown outcome is not reported as a refusal.
    if (out.write.unknown) {
        out.outcome = EditResult::Outcome::Unknown;
    } else if (!out.write.accepted) {
        if (wasUnknown) k.MarkUnknown(name);
        out.outcome = EditResult::Outcome::Refused;
    } else {
        out.outcome = EditResult::Outcome::Written;
        reread();
        if (!v.postWrite.empty()) {
            out.postWrite = RunActions(k, op, device.device(), v.postWrite, name, edit.options);
            out.postWriteFailed = RecordActions(k, device.commands(), audit, out.postWrite, edit.origin + ", post-write action");
        }
    }
    return out;
}

}  // namespace host::app
