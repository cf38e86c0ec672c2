// Uploading a device's configuration into the kernel: every read command the description
// defines, then command 144 over every index of `variable_array`.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/app/online.h"

namespace host::app {

struct UploadStep {
    std::int32_t command;
    std::optional<std::int32_t> index;  // command 144: the variable_array_index to set first
    std::string Describe(hart::KernelCommands& commands) const;  // "command 13 (read_tag_descriptor_date)"
};

// The read commands (operation 0) in ascending order, 144 left out, then 144 once per element of
// `variable_array` in ascending index order.
std::vector<UploadStep> UploadPlan(Kernel& k, hart::KernelCommands& commands);

// Element indexes of an array and the variables they refer to, ascending (through Kernel::Fill).
std::vector<std::pair<std::int32_t, std::string>> ArrayElements(Kernel& k, std::string_view array);

// Commands 144 and 145 reach a parameter by its index in `variable_array`, set first into this
// variable.
inline constexpr const char* kIndexVariable = "variable_array_index";
// The parameters of `variable_array` by index, as ArrayElements; none when the description has no
// index variable.
std::vector<std::pair<std::int32_t, std::string>> IndexedParameters(Kernel& k);

struct UploadResult {
    std::size_t sent = 0;
    std::vector<std::string> refused;    // a line per command the device answered with an error
    std::vector<std::string> variables;  // the variables the replies carried, in order of first read
    std::map<std::string, std::string> deliveredBy;  // variable -> the step that last carried it ("command 144, index 3")
};

using Progress = std::function<void(std::size_t done, std::size_t total)>;

// Runs the plan. A command the device refuses (error-only reply) is listed and the upload goes on;
// a corrupt or missing reply ends it with hart::Error naming the step. Each reply is stored whole
// or not at all.
UploadResult Upload(Kernel& k, Online& device, const Progress& progress = {});

// The post-read actions of the variables read, each method once, in order of first mention, with
// the variable whose action it is.
struct Action {
    std::string variable, method;
};
std::vector<Action> PostReadActions(Kernel& k, const std::vector<std::string>& variables);

}  // namespace host::app
