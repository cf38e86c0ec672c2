#include "src/variables/enumerations.h"

#include "src/variables/enums/entry.h"
#include "src/variables/variables.h"

namespace ddc::variables {
namespace {

enums::Filler FindFiller(std::string_view name) {
    for (auto group : {enums::CodeTables, enums::UnitLists, enums::StatusBytes, enums::DeviceLists})
        for (const enums::Provider& p : group())
            if (p.name == name) return p.fill;
    return nullptr;
}

}  // namespace

void AddEntries(Ctx& c, std::size_t index, ht::VariableType* type) {
    auto names = Names();
    if (index >= names.size()) return;
    if (enums::Filler fill = FindFiller(names[index])) fill(c, type);
}

bool ComputedLabel(Ctx& c, std::size_t index, ht::VariableItem* v) {
    auto names = Names();
    if (index >= names.size() || names[index] != "adv_function_value") return false;
    enums::SetAdvFunctionLabel(c, NotNothing(v, "VariableItem"));
    return true;
}

}  // namespace ddc::variables
