#include "src/ui/arrays.h"

#include "src/framework/names.h"

namespace ddc::arrays {
namespace {

struct ArrayDef {
    std::string_view name;
};

constexpr ArrayDef kArrays[] = {
    {"range_1_selection"},
    {"line_04_00"},
    {"line_04_01"},
    {"line_04_02"},
    {"line_04_03"},
    {"line_04_04"},
    {"line_04_05"},
    {"line_04_06"},
    {"line_04_07"},
    {"line_04_08"},
    {"line_04_09"},
    {"line_04_10"},
    {"line_04_11"},
    {"line_04_12"},
    {"second_output"},
    {"variable_array"},
    {"loop_warning_variables"},
    {"unit_array"},
    {"dynamic_variables"},
};

}  // namespace

std::span<const std::string_view> Names() {
    static constexpr auto names = NamesOf(kArrays);
    return names;
}

void ComputeAttrs(Ctx&, std::size_t, ht::ItemArray*) {}

}  // namespace ddc::arrays
