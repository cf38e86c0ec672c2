#include "src/ui/collections.h"

#include "src/framework/names.h"

namespace ddc::collections {
namespace {

struct CollectionDef {
    std::string_view name;
};

constexpr CollectionDef kCollections[] = {
    {"mass_flow_stream"},
    {"volume_flow_stream"},
    {"std_volume_flow_stream"},
    {"target_flow_stream"},
    {"carrier_flow_stream"},
    {"density_stream"},
    {"calc_density_stream"},
    {"temperature_stream"},
    {"testpoint_stream"},
    {"DTMData"},
};

}  // namespace

std::span<const std::string_view> Names() {
    static constexpr auto names = NamesOf(kCollections);
    return names;
}

void ComputeAttrs(Ctx&, std::size_t, ht::CollectionItem*) {}

}  // namespace ddc::collections
