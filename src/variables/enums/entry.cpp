/*
 * Turns tables of entries into enumeration values on a host type. The walker takes its lists in
 * order, evaluates a condition when it differs from the preceding entry's, and passes the entries
 * that hold to the creator. The comparison helper converts a value to a number before testing it.
 */
#include "src/variables/enums/entry.h"

namespace ddc::variables::enums {

void AddEnum(ht::VariableType* type, int32_t value, std::string_view description, std::string_view help) {
    auto e = ht::New<ht::EnumValue>();
    NotNothing(e.get(), "EnumValue");
    e->SetValue(value);
    e->SetDescription(description);
    e->SetHelp(help);
    type->AddEnumValue(value, e.get());
}

void Add(const Ctx& c, ht::VariableType* type, std::span<const List> parts) {
    NotNothing(type, "VariableType");
    for (List part : parts) {
        // Restarted for each list, so a run never spans two lists.
        Cond current = nullptr;
        bool holds = true;
        for (const Entry& e : part) {
            if (e.when != current) {
                current = e.when;
                holds = !current || current(c);
            }
            if (holds) AddEnum(type, e.value, e.description, e.help);
        }
    }
}

bool Equals(const Variant& value, std::string_view var, int32_t literal) {
    return Ctx::NumberOf(value, var) == literal;
}

}  // namespace ddc::variables::enums
