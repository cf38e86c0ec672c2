// The dump's field tables: for each recording object it shows, one row per field with the key it
// is written under, where its value is, and how it is written (field_walk.h has the rules). A
// field that joins a recording object joins the dump with one row here.
#pragma once

#include "host/dump/field_walk.h"

namespace host::fields {

namespace rec = ht::rec;

// ---- rules that take more than one member ----

// A class set the host supplies with its object: shown once the component wrote to it.
template <class Set>
std::optional<decltype(Set::flags)> WrittenFlags(const Set& s) {
    // No value makes the walk skip the row, which keeps two cases apart: a set that was not
    // written has no key, while one written with no flag on shows an empty array.
    if (!s.written) return std::nullopt;
    return s.flags;
}

// Left out until the component wrote the handling. Once written, the entries stand in a fixed
// order whatever order they were set in: both flags give ["read", "write"], neither gives [].
inline std::optional<nlohmann::json> Handling(const rec::VariableItem& v) {
    if (!v.handlingWritten) return std::nullopt;
    nlohmann::json h = nlohmann::json::array();
    if (v.handling[ht::HandlingRead]) h.push_back("read");
    if (v.handling[ht::HandlingWrite]) h.push_back("write");
    return h;
}

// The type descriptor, with whether the component replaced the host's; left out when empty.
inline std::optional<nlohmann::json> TypeOf(const rec::VariableItem& v);

// The output classes of a bit's status class set sit beside the status classes.
inline std::optional<ht::ComPtr<ht::OutputClassList>> OutputClasses(const rec::BitEnumValue& b) {
    // statusClasses is optional and may also hold no object, so both are tested before the output
    // classes are looked at.
    auto* sc = b.statusClasses ? rec::As<rec::StatusClassSet>(b.statusClasses->get()) : nullptr;
    // Returning no value rather than a null list matters: the walk writes a null list object as an
    // empty array, whereas here the key has to be absent.
    if (!sc || !sc->outputClasses) return std::nullopt;
    return sc->outputClasses;
}

// ---- variables ----

template <>
inline constexpr auto kFields<rec::VariableItem> = std::tuple{
    Field{"validity", [](const rec::VariableItem& v) { return v.validityWritten ? std::optional(v.validity) : std::nullopt; }, As::Bool},
    Field{"classes", [](const rec::VariableItem& v) { return WrittenFlags(*v.classSet); }},
    Field{"handling", &Handling},
    Field{"label", &rec::VariableItem::label},
    Field{"help", &rec::VariableItem::help},
    Field{"constant_unit", &rec::VariableItem::constantUnit},
    Field{"pre_edit_actions", &rec::VariableItem::preEdit, As::Name},
    Field{"post_edit_actions", &rec::VariableItem::postEdit, As::Name},
    Field{"post_read_actions", &rec::VariableItem::postRead, As::Name},
    Field{"post_write_actions", &rec::VariableItem::postWrite, As::Name},
    Field{"type", &TypeOf},
};

// TypeOf leaves out the whole descriptor when no row of this table wrote a key. A row that is
// written even when unset would therefore make "type" appear for each variable that has a
// descriptor.
template <>
inline constexpr auto kFields<rec::VariableType> = std::tuple{
    Field{"code", &rec::VariableType::code},
    Field{"size", &rec::VariableType::size},
    Field{"numeric_option", &rec::VariableType::numericOption},
    Field{"scaling_factor", &rec::VariableType::scalingFactor},
    Field{"display_format", &rec::VariableType::displayFormat},
    Field{"edit_format", &rec::VariableType::editFormat},
    Field{"min", &rec::VariableType::min},
    Field{"max", &rec::VariableType::max},
    Field{"largest_value", &rec::VariableType::largestValue},
    Field{"largest_bit", &rec::VariableType::largestBit},
    Field{"enums", &rec::VariableType::enums},
    Field{"bit_enums", &rec::VariableType::bitEnums},
};

// In a list that pairs entries with numbers, the walk adds the number as "value" only if the entry
// wrote no such key. The spelling here must match: an entry added under 3 without a value of its
// own shows 3.
template <>
inline constexpr auto kFields<rec::EnumValue> = std::tuple{
    Field{"value", &rec::EnumValue::value},
    Field{"description", &rec::EnumValue::description},
    Field{"help", &rec::EnumValue::help},
};

// The output classes hang on the status class set, not on the bit itself, so their row is a
// function where the others are member pointers. The action appears by name only, without its
// kind.
template <>
inline constexpr auto kFields<rec::BitEnumValue> = std::tuple{
    Field{"value", &rec::BitEnumValue::value},
    Field{"description", &rec::BitEnumValue::description},
    Field{"help", &rec::BitEnumValue::help},
    Field{"action", &rec::BitEnumValue::action, As::Name},
    Field{"classes", &rec::BitEnumValue::classes},
    Field{"status_classes", &rec::BitEnumValue::statusClasses},
    Field{"output_classes", &OutputClasses},
};

// The two flags get names instead of a list of true indexes, so position 0 must stay "manual" and
// position 1 "bad". Without As::Bool an integral flag would be written as a number.
template <>
inline constexpr auto kFields<rec::OutputClass> = std::tuple{
    Field{"kind", &rec::OutputClass::kind},
    Field{"manual", [](const rec::OutputClass& c) -> const auto& { return c.flags[0]; }, As::Bool},
    Field{"bad", [](const rec::OutputClass& c) -> const auto& { return c.flags[1]; }, As::Bool},
};

// ---- commands ----

template <>
inline constexpr auto kFields<rec::CommandItem> = std::tuple{
    Field{"number", &rec::CommandItem::number},
    Field{"operation", &rec::CommandItem::operation},
    Field{"transactions", &rec::CommandItem::transactions},
    Field{"response_codes", &rec::CommandItem::responseCodes},
};

// The order of rows does not show in the output: nlohmann::json keeps object keys sorted by name,
// so "number" comes before "reply" and "reply" before "request".
template <>
inline constexpr auto kFields<rec::Transaction> = std::tuple{
    Field{"number", &rec::Transaction::number},
    Field{"request", &rec::Transaction::request},
    Field{"reply", &rec::Transaction::reply},
};

// The reference keeps its kind in the output because the row does not ask for As::Name. The two
// flags need As::Bool to come out as true or false.
template <>
inline constexpr auto kFields<rec::DataItem> = std::tuple{
    Field{"kind", &rec::DataItem::kind},
    Field{"constant", &rec::DataItem::constant},
    Field{"ref", &rec::DataItem::reference},
    Field{"mask", &rec::DataItem::mask},
    Field{"info", &rec::DataItem::info, As::Bool},
    Field{"index", &rec::DataItem::index, As::Bool},
};

template <>
inline constexpr auto kFields<rec::ResponseCode> = std::tuple{
    Field{"value", &rec::ResponseCode::value},
    Field{"type", &rec::ResponseCode::type},
    Field{"description", &rec::ResponseCode::description},
    Field{"help", &rec::ResponseCode::help},
};

// ---- menus and methods ----

template <>
inline constexpr auto kFields<rec::MenuItem> = std::tuple{
    Field{"label", &rec::MenuItem::label},
    Field{"entries", &rec::MenuItem::entries},
};

template <>
inline constexpr auto kFields<rec::MenuEntry> = std::tuple{
    Field{"ref", &rec::MenuEntry::reference},
    Field{"qualifiers", &rec::MenuEntry::qualifiers},
};

// The class set is dereferenced before WrittenFlags can test it, so the object must carry a set
// even when the component has not touched it.
template <>
inline constexpr auto kFields<rec::MethodItem> = std::tuple{
    Field{"label", &rec::MethodItem::label},
    Field{"help", &rec::MethodItem::help},
    Field{"classes", [](const rec::MethodItem& m) { return WrittenFlags(*m.classSet); }},
};

// ---- relations ----

template <>
inline constexpr auto kFields<rec::RefreshRelation> = std::tuple{
    Field{"watch", &rec::RefreshRelation::watch},
    Field{"update", &rec::RefreshRelation::update},
};

// The unit variable is shown as null until the component names one.
template <>
inline constexpr auto kFields<rec::UnitRelation> = std::tuple{
    Field{"dependents", &rec::UnitRelation::dependents},
    Field{"unit_variable", [](const rec::UnitRelation& u) { return u.unitVariable ? u.unitVariable->get() : nullptr; }},
};

// ---- arrays and collections ----

template <>
inline constexpr auto kFields<rec::ItemArray> = std::tuple{
    Field{"help", &rec::ItemArray::help},
    Field{"elements", &rec::ItemArray::elements},
};

// The position is written as "index", which the walk does not take for "value"; in a list that
// pairs entries with numbers, an element would show both keys.
template <>
inline constexpr auto kFields<rec::ArrayElement> = std::tuple{
    Field{"index", &rec::ArrayElement::index},
    Field{"ref", &rec::ArrayElement::reference},
    Field{"description", &rec::ArrayElement::description},
    Field{"help", &rec::ArrayElement::help},
};

template <>
inline constexpr auto kFields<rec::CollectionItem> = std::tuple{
    Field{"label", &rec::CollectionItem::label},
    Field{"members", &rec::CollectionItem::members},
};

template <>
inline constexpr auto kFields<rec::CollectionMember> = std::tuple{
    Field{"name", &rec::CollectionMember::name},
    Field{"ref", &rec::CollectionMember::reference},
    Field{"description", &rec::CollectionMember::description},
    Field{"help", &rec::CollectionMember::help},
};

// Defined down here because it walks the VariableType table, and that specialisation has to be
// declared before its first use. The declaration further up is enough for the variable table to
// take the address.
inline std::optional<nlohmann::json> TypeOf(const rec::VariableItem& v) {
    nlohmann::json t = v.type ? Object(*rec::As<rec::VariableType>(v.type.get())) : nlohmann::json::object();
    // Added only when true, and before the test for emptiness: a replaced descriptor with no field
    // set still shows as {"replaced": true}, an untouched one disappears.
    if (v.typeReplaced) t["replaced"] = true;
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace host::fields
