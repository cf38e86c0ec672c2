#include "host/hart/kernel_io.h"

#include <memory>

#include "hostlib/types/recording.h"

namespace host::hart {
namespace {

com::ComPtr<ht::CommandItem> ComputeCommand(Kernel& k, std::string_view name) {
    Kernel::HostWork work(k);
    auto obj = ht::New<ht::CommandItem>();
    ht::CommandItem* p = obj.get();
    com::Check(k.model()->ComputeCmdAttrs(k.kernel(), k.componentModel(), name, &p), "ComputeCmdAttrs");
    return obj;
}

}  // namespace

TypeLookup KernelTypes(Kernel& k) {
    auto cache = std::make_shared<std::map<std::string, std::optional<WireType>, std::less<>>>();
    return [&k, cache](std::string_view name) -> std::optional<WireType> {
        if (auto it = cache->find(name); it != cache->end()) return it->second;
        if (!k.IsVariable(name)) return std::nullopt;
        Kernel::HostWork work(k);
        auto obj = ht::New<ht::VariableItem>();
        ht::VariableItem* p = obj.get();
        com::Check(k.model()->ComputeVarAttrs(k.kernel(), k.componentModel(), name, &p), "ComputeVarAttrs");
        auto wt = WireTypeOfRecord(p);
        cache->emplace(std::string(name), wt);
        return wt;
    };
}

KernelCommands::KernelCommands(Kernel& k) : k_(k), types_(KernelTypes(k)) {}

CommandLayout KernelCommands::Layout(std::int32_t number) {
    if (!names_) {
        // Command numbers are constants of the records: look them up once.
        names_.emplace();
        for (const auto& it : k_.items()) {
            if (it.kind != ht::KindCommand) continue;
            auto obj = ComputeCommand(k_, it.name);
            auto* rec = ht::rec::As<ht::rec::CommandItem>(obj.get());
            if (rec->number) names_->emplace(*rec->number, it.name);
        }
    }
    auto it = names_->find(number);
    if (it == names_->end()) throw LayoutError("the description defines no command " + std::to_string(number));
    auto obj = ComputeCommand(k_, it->second);
    return LayoutFromRecord(obj.get(), types_);
}

Reply KernelCommands::Send(CommandChannel& channel, const Address& to, std::int32_t number) {
    CommandLayout l = Layout(number);
    KernelValues store(k_);
    return Transact(channel, to, static_cast<std::uint8_t>(number), l.request, l.reply, store);
}

}  // namespace host::hart
