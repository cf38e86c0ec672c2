// Where the method environment sends HART commands: a device (device_commands.h), scripted
// response codes, or both.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

namespace host::env {

// The status triple of a reply.
struct StatusTriple {
    std::uint8_t responseCode = 0;
    std::uint8_t commStatus = 0;
    std::uint8_t deviceStatus = 0;
};

struct CommandSender {
    virtual ~CommandSender() = default;
    virtual StatusTriple Exchange(int32_t command) = 0;
};

// Per command number, the response codes the device answers in turn; 0 once they run out. In front
// of a device, commands also go to the device and a scripted code replaces the one it answered.
class ScriptedResponses final : public CommandSender {
public:
    explicit ScriptedResponses(std::map<int32_t, std::deque<std::uint8_t>> codes = {}, CommandSender* device = nullptr)
        : codes_(std::move(codes)), device_(device) {}
    StatusTriple Exchange(int32_t command) override {
        StatusTriple r = device_ ? device_->Exchange(command) : StatusTriple{};
        auto it = codes_.find(command);
        if (it != codes_.end() && !it->second.empty()) {
            r.responseCode = it->second.front();
            it->second.pop_front();
        }
        return r;
    }

private:
    std::map<int32_t, std::deque<std::uint8_t>> codes_;
    CommandSender* device_;
};

}  // namespace host::env
