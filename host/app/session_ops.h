// What an interactive session does with a device beyond reading it, shared by ddhost shell and ddhost
// web: the audit of device work, post-read actions, and an edit from the value typed to the write
// and the refresh of what depends on it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/app/edit.h"
#include "host/app/refresh.h"

namespace host::app {

// Where a session's device work is recorded (the device store's audit trail); records nothing here.
struct Audit {
    virtual ~Audit() = default;
    // The new snapshot's number; nullopt when not stored.
    virtual std::optional<std::int64_t> Upload(Kernel&, const UploadResult&, const std::string& /*source*/) { return std::nullopt; }
    virtual void Write(const std::string& /*variable*/, const com::Variant& /*before*/, const com::Variant& /*sent*/,
                       std::int32_t /*command*/, const WriteResult&, const std::string& /*origin*/) {}
    virtual void Method(Kernel&, hart::KernelCommands&, const std::string& /*method*/, const env::RunResult&,
                        const std::string& /*origin*/) {}
};

// The post-read actions of the variables read (they ask nothing of anyone); a line per failed run.
// Each run goes to `audit` when one is given.
std::vector<std::string> RunPostReadActions(Kernel& k, Online& device, const std::vector<std::string>& variables, int maxCommands,
                                            Audit* audit = nullptr, const std::string& origin = {});

// Records every run of an action list; the first that failed, or nullptr.
const env::RunResult* RecordActions(Kernel& k, hart::KernelCommands& commands, Audit& audit,
                                    const std::vector<env::RunResult>& runs, const std::string& origin);

// An edit after its value was accepted (ParseEdit) and its pre-edit actions ran.
struct EditRequest {
    const view::VariableInfo* variable = nullptr;  // as offered, after the pre-edit actions
    com::Variant value;
    std::string origin;  // "shell", "web": the audit trail's
    env::RunOptions options;
    // Runs the post-read actions of what a refresh read (the caller reports their failures).
    std::function<void(const std::vector<std::string>&)> postRead;
};

struct EditResult {
    enum class Outcome {
        ActionFailed,      // a post-edit action failed: the old value is back
        HostOnly,          // no command writes the variable: set in the host
        WrittenByActions,  // the post-edit actions sent the carrying command
        Unknown,           // no valid reply: the value shows as unknown
        Refused,           // the device refused: the old value is back
        Written,           // written by the carrying command
    } outcome = Outcome::HostOnly;
    const env::RunResult* failed = nullptr;  // ActionFailed: the action's run (in postEdit)
    std::vector<env::RunResult> postEdit, postWrite;
    std::optional<WriteRoute> route;
    WriteResult write;
    std::string rereadError;  // the refresh after the write failed (the device's error)
    const env::RunResult* postWriteFailed = nullptr;  // in postWrite
};

// Sets the value, runs the post-edit actions, writes through the carrying command unless those sent
// it, and then re-reads what the refresh relations update and runs the post-write actions. Every
// action run and the write go to `audit`. `refresher` may be null (nothing re-read).
EditResult CommitEdit(Kernel& k, Online& device, Refresher* refresher, env::Operator& op, Audit& audit, const EditRequest& edit);

}  // namespace host::app
