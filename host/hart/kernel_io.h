// The reference kernel as a HART host: its value store feeds requests and takes replies, and the
// command and variable records the component fills give the layouts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/hart/master.h"
#include "host/hart/record_layout.h"
#include "host/kernel/kernel.h"

namespace host::hart {

class KernelValues final : public ValueStore {
public:
    explicit KernelValues(Kernel& k) : k_(k) {}
    bool Has(std::string_view name) const override { return k_.IsVariable(name); }
    com::Variant Get(std::string_view name) const override { return k_.Value(name); }
    void Set(std::string_view name, const com::Variant& v) override { k_.SetValue(name, v); }

private:
    Kernel& k_;
};

// Wire types from the component's variable records; a variable's type never depends on values, so
// each is computed once per lookup object.
TypeLookup KernelTypes(Kernel& k);

// What the description says of the devices it describes, from its own identity variables: the
// codes manufacturer_id and device_type enumerate and the range of transmitter_revision (the device
// revision). An empty list or an unset bound does not narrow.
struct DescribedIdentity {
    std::vector<std::int32_t> manufacturers, deviceTypes;
    std::optional<double> minRevision, maxRevision;
    // Why the device `id` names is not one of these; nullopt when it is.
    std::optional<std::string> Mismatch(const Identity& id) const;
};
DescribedIdentity DescribedBy(Kernel& k);

// What the device status bytes of the replies told since it was last asked.
struct StatusNews {
    bool coldStart = false;      // the device restarted: what the host holds may no longer be so
    bool configChanged = false;  // the flag rose on a reply to a read: someone else changed the configuration
    bool moreStatus = false;     // the flag rose (or came with the first reply): command 48 has news
    bool any() const { return coldStart || configChanged || moreStatus; }
};

class KernelCommands {
public:
    explicit KernelCommands(Kernel& k);
    // The layout of command `number` as the component describes it now (commands 144 and 145
    // depend on the current `variable_array_index`). LayoutError when no command has that number.
    CommandLayout Layout(std::int32_t number);
    // Sends command `number` to `to` and stores the reply values in the kernel.
    Reply Send(FrameLink& channel, const Address& to, std::int32_t number);
    // A reply to command `number` that came by another road (identifying the device) stored in the
    // kernel as Send stores one. FrameError when it does not decode.
    Reply Take(std::int32_t number, const Bytes& data);
    // A reply the device published in burst mode, stored as a reply to a read of this host's own;
    // with `ours` (the frame carried this host's master bit) its device status counts as news alike:
    // the other master's frames carry that master's flags. FrameError when it does not decode or
    // carries a communication error, or when the command is not a read without request data: a
    // reply that hangs on what was asked answers a request this host did not make.
    Reply TakePublished(std::int32_t number, const Bytes& data, bool ours);
    // The news of the device status byte since the last call. The configuration-changed flag rising
    // on the reply to a write or command of this host's own is no news: the host knows what it sent.
    StatusNews TakeStatusNews();

    // The command numbers the description defines, ascending, and the name of one ("" if none).
    std::vector<std::int32_t> Numbers();
    std::string Name(std::int32_t number);
    // The multilingual description the record gives response code `code` of command `number`;
    // empty when the record lists no such code.
    std::string ResponseDescription(std::int32_t number, std::int32_t code);

private:
    // Counts the device status of a reply (not a communication error) into the news; `read` when
    // the command only reads.
    void Account(const Reply& r, bool read);
    // The name of command `number`, "" if none. Records are computed in registration order only
    // as far as needed (computing one can fill the kernel's arrays).
    const std::string& Find(std::int32_t number);
    Kernel& k_;
    TypeLookup types_;
    std::map<std::int32_t, std::string> names_;  // number -> command name, of the records computed so far
    std::size_t scanned_ = 0;                    // items looked at so far
    std::optional<std::uint8_t> lastStatus_;     // the device status of the last reply that had one
    StatusNews news_;
};

}  // namespace host::hart
