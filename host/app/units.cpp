/*
 * Applies unit changes to the kernel's values and remembers what they replaced. The constructor
 * works out which unit variable belongs to each value; Set then hands integer unit codes to the
 * device rules, which read and write through the overridden methods of this same object. Writes
 * made that way pass through Put, which notes the first old value of each variable so that Undo
 * can restore it.
 */
#include "host/app/units.h"

#include <algorithm>

#include "host/app/upload.h"
#include "host/device/device_state.h"
#include "host/view/menu_view.h"

namespace host::app {

KernelUnits::KernelUnits(Kernel& k) : k_(k) {
    view::MenuView view(k);
    for (const auto& it : k.items())
        if (it.kind == ht::KindVariable)
            if (const std::string* u = view.UnitVariable(it.name)) unitOf_.emplace(it.name, *u);
    // What travels on the wire wins over the relation (an element may take another's unit).
    auto units = ArrayElements(k, "unit_array");
    // Parameter and unit are paired by equal index: if index 5 is P in variable_array and U in
    // unit_array, P gets U, replacing the relation's unit. An element whose unit is unit_0, or
    // that has no counterpart, keeps what the relation gave it.
    for (const auto& parameter : IndexedParameters(k)) {
        auto u = std::find_if(units.begin(), units.end(), [&](const auto& e) { return e.first == parameter.first; });
        if (u != units.end() && u->second != "unit_0") unitOf_[parameter.second] = u->second;
    }
    for (const auto& [name, unit] : unitOf_) units_.insert(unit);
}

const std::string* KernelUnits::UnitOf(std::string_view name) const {
    auto it = unitOf_.find(name);
    return it == unitOf_.end() ? nullptr : &it->second;
}

bool KernelUnits::IsUnit(std::string_view name) const { return units_.count(name) || device::IsLocalUnit(name); }

void KernelUnits::Set(std::string_view name, const com::Variant& value) {
    // Without an integer code no conversion can be chosen, so the value is stored as it is, even
    // for a unit.
    auto code = value.isInteger() ? value.integer() : std::nullopt;
    if (code && device::IsLocalUnit(name)) device::ChangeLocalUnit(*this, name, static_cast<int>(*code));
    else if (code && units_.count(name)) device::ChangeUnit(*this, name, static_cast<int>(*code));
    else Put(name, value);
}

void KernelUnits::Undo() {
    // Each name occurs once in changed_, so one pass restores everything; clearing it lets the
    // next Set start a new record.
    for (auto it = changed_.rbegin(); it != changed_.rend(); ++it) k_.SetValue(it->first, it->second);
    changed_.clear();
}

void KernelUnits::Put(std::string_view name, const com::Variant& v) {
    // Only the first old value is kept: after 1, then 2, then 3, the entry still says 1, and Undo
    // goes straight back to 1. It must be read before SetValue below.
    if (std::none_of(changed_.begin(), changed_.end(), [&](const auto& c) { return c.first == name; }))
        changed_.emplace_back(std::string(name), k_.Value(name));
    k_.SetValue(name, v);
}

// Gives 0 both for a name that is no variable and for a value that is not a number.
int KernelUnits::Code(std::string_view unitVariable) const {
    if (!k_.IsVariable(unitVariable)) return 0;
    return static_cast<int>(k_.Value(unitVariable).number().value_or(0));
}

void KernelUnits::SetCode(std::string_view variable, int code) {
    if (!k_.IsVariable(variable)) return;
    // The width the host keeps the variable in.
    const com::Variant& now = k_.Value(variable);
    switch (now.type()) {
        // The cast keeps the low eight bits, so a code of 300 would be stored as 44.
        case com::VarType::UI1: Put(variable, com::Variant::UI1(static_cast<std::uint8_t>(code))); break;
        case com::VarType::I2: Put(variable, com::Variant::I2(static_cast<std::int16_t>(code))); break;
        default: Put(variable, com::Variant::I4(code)); break;
    }
}

bool KernelUnits::Offered(std::string_view unitVariable, int code) const {
    // The codes are collected from the variable's enumeration once and kept for the life of this
    // object. A name that is no variable gets an empty set, so no code is offered for it.
    auto it = offered_.find(unitVariable);
    if (it == offered_.end()) {
        std::set<int> codes;
        if (k_.IsVariable(unitVariable)) {
            view::MenuView view(k_);
            for (const auto& [c, text] : view.Variable(unitVariable).enums) codes.insert(c);
        }
        it = offered_.emplace(std::string(unitVariable), std::move(codes)).first;
    }
    return it->second.count(code) != 0;
}

std::vector<std::string> KernelUnits::HeldIn(std::string_view unitVariable) const {
    std::vector<std::string> out;
    for (const auto& [name, unit] : unitOf_)
        if (unit == unitVariable && k_.IsVariable(name)) {
            auto t = k_.Value(name).type();
            // Only floating-point values are listed; integers and other types are left out of a
            // conversion.
            if (t == com::VarType::R4 || t == com::VarType::R8) out.push_back(name);
        }
    return out;
}

double KernelUnits::Number(std::string_view name) const { return k_.Value(name).number().value_or(0); }

void KernelUnits::SetNumber(std::string_view name, double v) {
    // A double stays a double; any other type is stored as a float.
    Put(name, k_.Value(name).type() == com::VarType::R8 ? com::Variant::R8(v) : device::AsFloat(v));
}

}  // namespace host::app
