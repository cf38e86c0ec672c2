// Editing a device variable as a host does: which command writes it, what the operator may type,
// the write itself, and the variable's action methods.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app/online.h"
#include "host/env/method_host.h"
#include "host/view/menu_view.h"

namespace host::app {

// The command whose request carries the variable: a write command of the description (operation
// 1), or else command 145 at the index where `variable_array` holds it.
struct WriteRoute {
    std::int32_t command = 0;
    std::optional<std::int32_t> index;
};
std::optional<WriteRoute> FindWriteRoute(Kernel& k, hart::KernelCommands& commands, std::string_view variable);

// What the operator typed, as a value of the variable's type: a number within the limits and the
// width, an enumeration code or its text, a text that fits, a date YYYY-MM-DD.
// std::invalid_argument saying what is wrong.
com::Variant ParseEdit(const view::VariableInfo& v, std::string_view text);

struct WriteResult {
    bool accepted = false;
    bool unknown = false;  // no valid reply: whether the device took the value is not known
    std::string message;   // why not, for the operator
    hart::Reply reply;
};

// Sends the route's command with the kernel's current values; the reply of an accepted write is
// stored whole. When the device refuses, or the request cannot be built, `variable` gets `previous`
// back. When no valid reply comes (none, or a corrupt one) the device may hold either value:
// `variable` keeps the value sent and is marked unknown in the kernel (Kernel::MarkUnknown) until
// something stores it again. Command 145's `variable_array_index` gets its old value back whenever
// the write is not accepted.
WriteResult Write(Kernel& k, env::DeviceCommands& device, const WriteRoute& route, std::string_view variable,
                  const com::Variant& previous);

// An edit of a configuration without its device (offline): the value set and, for a unit, every
// value held in it re-expressed as the device would on the same write. The variables changed,
// the edited one first.
std::vector<std::string> SetOffline(Kernel& k, std::string_view variable, const com::Variant& value);

// Runs each method in turn as an action of `variable` (IGetVal and ISetVal address it), with
// `options` otherwise; the first run that fails ends the list. Returns the runs made.
std::vector<env::RunResult> RunActions(Kernel& k, env::Operator& op, env::CommandSender& channel,
                                       const std::vector<std::string>& methods, const std::string& variable,
                                       env::RunOptions options);

// True when one of the runs sent `command`.
bool SentCommand(const std::vector<env::RunResult>& runs, std::int32_t command);

}  // namespace host::app
