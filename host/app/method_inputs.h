// What a method run needs from outside the method: the variable whose action runs it (for IGetVal
// and ISetVal), and the values its commands carry that the store does not hold yet.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/app/refresh.h"

namespace host::app {

// A number typed into a method's dialog, nullopt when it is none (or does not fit a double). In a
// language written with a decimal comma ("de", "fr", ...) "12,5" is 12.5; "1,5" stays refused in
// the others (it is not plain which number it means).
std::optional<com::Variant> ParseNumberAnswer(std::string_view text, std::string_view language);

// The variables whose pre-edit, post-edit, post-read or post-write actions name `method`, in
// registration order.
std::vector<std::string> ActionVariables(Kernel& k, std::string_view method);

// Stands in front of the device for a method run: before a command goes out, the variables its
// request carries that the store holds no value of are read from the device, with the fewest read
// commands whose replies carry them. Values the store already holds stay as they are (a read
// carries more than was asked). What no read command carries, or what the device would not give,
// is told through `note` once per variable; the command still goes out.
class FillingChannel final : public env::CommandSender {
public:
    using Note = std::function<void(const std::string&)>;
    FillingChannel(Kernel& k, Online& device, Note note = {});
    env::StatusTriple Exchange(int32_t command) override;

private:
    void Fill(int32_t command);

    Kernel& k_;
    Online& device_;
    Note note_;
    std::vector<ReadStep> steps_;  // computed on first need
    bool haveSteps_ = false;
    std::set<std::string, std::less<>> told_;
};

}  // namespace host::app
