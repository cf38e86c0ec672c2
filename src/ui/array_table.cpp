// The 19 item arrays as data, in declaration order, and the filler that turns one into host calls.
#include <array>

#include "src/rules/conditions.h"
#include "src/framework/item_names.h"
#include "src/framework/item_refs.h"
#include "src/framework/names.h"
#include "src/ui/array_defs.h"
#include "src/ui/array_variable_access.h"
#include "src/ui/arrays.h"

namespace ddc::arrays {
namespace {

// Arrays indexed by the output-module code of hardware_revision: none, pulse/frequency with relays,
// second current output, pulse/frequency only.
constexpr std::array<ElementDef, 4> ByModule(VariableName none, VariableName pulse, VariableName current,
                                             VariableName pulseOnly) {
    // The indexes are the module codes themselves and so have gaps: codes 2 and 4 to 7 get no
    // element. Kind and condition keep their defaults, which makes all four elements variables
    // that are always present.
    return {{{.index = 0, .item = none},
             {.index = 1, .item = pulse},
             {.index = 3, .item = current},
             {.index = 8, .item = pulseOnly}}};
}

// Each line array holds one row's variable for every module code, so one code selects a matching
// set across all lines. With code 3, line_04_00 gives assign_iout_2 and line_04_01 gives
// zero_scale_value_2; with code 1 or 8 they give assign_fout and operation_mode.
constexpr auto kLine0400 = ByModule("empty_field", "assign_fout", "assign_iout_2", "assign_fout");
constexpr auto kLine0401 = ByModule("empty_field", "operation_mode", "zero_scale_value_2", "operation_mode");
constexpr auto kLine0402 = ByModule("empty_field", "pulse_value", "full_scale_value_2_1", "pulse_value");
constexpr auto kLine0403 = ByModule("empty_field", "pulsewidth", "dual_range_mode_2", "pulsewidth");
constexpr auto kLine0404 =
    ByModule("empty_field", "full_scale_frequency", "full_scale_value_2_2", "full_scale_frequency");
constexpr auto kLine0405 =
    ByModule("empty_field", "zero_scale_value_frequ", "active_range_2", "zero_scale_value_frequ");
constexpr auto kLine0406 = ByModule("empty_field", "full_scale_value_frequ", "timeconst2", "full_scale_value_frequ");
constexpr auto kLine0407 = ByModule("empty_field", "output_signal", "current_range_2", "output_signal");
constexpr auto kLine0408 = ByModule("empty_field", "failsafe_mode_frequ", "failsafe_mode_2", "failsafe_mode_frequ");
constexpr auto kLine0409 = ByModule("empty_field", "negcomp_frequ", "simulation_current_2", "negcomp_frequ");
constexpr auto kLine0410 = ByModule("empty_field", "simulation_frequ", "current_cali_1_mA_2", "simulation_frequ");
constexpr auto kLine0411 = ByModule("empty_field", "actual_frequency", "current_cali_24_mA_2", "actual_frequency");
// The current output needs one line more than the pulse output, whose last variable is already in
// line_04_11. Codes 1 and 8 therefore get the empty field here.
constexpr auto kLine0412 = ByModule("empty_field", "empty_field", "actual_current_2", "empty_field");
// Joins the pulse entries of line_04_11 with the current entry of line_04_12, so a single array
// gives the actual value of whichever second output is fitted.
constexpr auto kSecondOutput = ByModule("empty_field", "actual_frequency", "actual_current_2", "actual_frequency");

// Indexes 1 and 2 lead to the same variable on purpose of the lookup: both codes need an element,
// or a reference by that index would find none.
constexpr ElementDef kRange1Selection[] = {
    {.index = 0, .item = "full_scale_value_1_1"},
    {.index = 1, .item = "full_scale_value_1_2"},
    {.index = 2, .item = "full_scale_value_1_2"},
};

// Indexes 5 to 9 repeat the sequence of 0 to 4 for the second output, so index n + 5 is the
// counterpart of n: 1 is full_scale_value_1_1 and 6 is full_scale_value_2_1.
constexpr ElementDef kLoopWarningVariables[] = {
    {.index = 0, .item = "zero_scale_value_1"},   {.index = 1, .item = "full_scale_value_1_1"},
    {.index = 2, .item = "dual_range_mode_1"},    {.index = 3, .item = "full_scale_value_1_2"},
    {.index = 4, .item = "simulation_current_1"}, {.index = 5, .item = "zero_scale_value_2"},
    {.index = 6, .item = "full_scale_value_2_1"}, {.index = 7, .item = "dual_range_mode_2"},
    {.index = 8, .item = "full_scale_value_2_2"}, {.index = 9, .item = "simulation_current_2"},
};

// The quantities selectable for current output 1 (indexed by the codes of assign_iout_1), present
// only while the quantity can be selected.
constexpr ElementDef kDynamicVariables[] = {
    {.index = 1, .item = "mass_flow_stream", .kind = ht::KindCollection, .description = "Mass flow|049Massefluss"},
    {.index = 2,
     .item = "volume_flow_stream",
     .kind = ht::KindCollection,
     .description = "Volume flow|049Volumenfluss",
     .cond = cond::VOL},
    {.index = 3,
     .item = "std_volume_flow_stream",
     .kind = ht::KindCollection,
     .description = "Std.volume flow|049Normvolumenfluss",
     .cond = cond::STD},
    {.index = 4,
     .item = "target_flow_stream",
     .kind = ht::KindCollection,
     .description = "Target flow|049Zielmedium fluss",
     .cond = cond::CONC},
    {.index = 5,
     .item = "carrier_flow_stream",
     .kind = ht::KindCollection,
     .description = "Carrier flow|049Traegermed.Fluss",
     .withPrevious = true},
    {.index = 6, .item = "density_stream", .kind = ht::KindCollection, .description = "Density|049Dichte"},
    {.index = 7,
     .item = "calc_density_stream",
     .kind = ht::KindCollection,
     .description = "calc. density|049Berechn.Dichte",
     .cond = cond::CALC},
    {.index = 8, .item = "temperature_stream", .kind = ht::KindCollection, .description = "Temperature|049Temperatur"},
    {.index = 11,
     .item = "testpoint_stream",
     .kind = ht::KindCollection,
     .description = "Testpoint signal|049Testpunkt-Signal",
     .cond = cond::TestPointOffered},
};

// The adjacent literals join into one string, in which bar-enclosed codes such as "|de|" start
// each further language. Nothing is inserted between the pieces, so a sentence split over two of
// them needs its blank inside the quotes.
constexpr std::string_view kDynamicVariablesHelp =
    "Field Device Variable- Digital measurement that changes with respect to time without user intervention."
    "|fr|Variable d'instrument- Mesure numérique qui varie dans le temps sans intervention de l'utilisateur."
    "|de|Feldgeräte Variable- digitaler Meßwert der ohne Zutun des Bedieners zeitweise seinen Wert ändern kann."
    "|kt|fwi-rudodebaisu bariaburu - dezitarutiha zikannni ookikukannkeisi yu-za-no kannsyouniha "
    "eikyousaremasenn.";

// A row's position is its identity: Names() lists the arrays in this order and ComputeAttrs takes
// an index into it. The third field is the optional help, given only for dynamic_variables. The
// spans point at constants with static storage, so they stay valid for the whole run.
constexpr ArrayDef kArrays[] = {
    {"range_1_selection", kRange1Selection},
    {"line_04_00", kLine0400},
    {"line_04_01", kLine0401},
    {"line_04_02", kLine0402},
    {"line_04_03", kLine0403},
    {"line_04_04", kLine0404},
    {"line_04_05", kLine0405},
    {"line_04_06", kLine0406},
    {"line_04_07", kLine0407},
    {"line_04_08", kLine0408},
    {"line_04_09", kLine0409},
    {"line_04_10", kLine0410},
    {"line_04_11", kLine0411},
    {"line_04_12", kLine0412},
    {"second_output", kSecondOutput},
    {"variable_array", kVariableArray},
    {"loop_warning_variables", kLoopWarningVariables},
    {"unit_array", kUnitArray},
    {"dynamic_variables", kDynamicVariables, kDynamicVariablesHelp},
};
// Adding, renaming or removing a row breaks the build until the separately held name list agrees
// with it.
static_assert(SameNames(NamesOf(kArrays), item_names::arrays), "cmake/item_names.cmake misreads this table");

// Elements are written as designated fields (and some come from the access columns), so they are
// checked here as a whole: each names an item declared with the element's kind.
constexpr bool EveryElementIsDeclared() {
    // An element that leaves out .kind is checked as a variable, so a collection has to state its
    // kind to be found under the right one.
    for (const ArrayDef& a : kArrays)
        for (const ElementDef& e : a.elements)
            if (!IsDeclared(e.kind, e.item)) return false;
    return true;
}
static_assert(EveryElementIsDeclared(), "an array element names an item not declared with its kind");

// Builds one host element from its row and appends it to the list; the order of the calls to this
// function is the order of the elements.
void AddElement(ht::ElementList* list, const ElementDef& def) {
    auto element = ht::New<ht::ArrayElement>();
    NotNothing(element.get(), "ArrayElement");
    element->SetIndex(def.index);
    // The temporary returned by Ref lives until the end of this statement, so the raw pointer is
    // valid throughout SetReference.
    element->SetReference(Ctx::Ref(def.item, def.kind).get());
    element->SetDescription(def.description);
    // Help is written as an empty string for every element, whereas an array without help has none
    // written at all.
    element->SetHelp("");
    list->Add(element.get(), 0, 0);
}

}  // namespace

std::span<const std::string_view> Names() {
    // The array has to be static, because the returned span points into it after the function has
    // returned.
    static constexpr auto names = NamesOf(kArrays);
    return names;
}

// Fills the host's array object from one table row. The index must be a position in kArrays, as
// given by the order of Names(); it is not checked here.
void ComputeAttrs(Ctx& c, std::size_t index, ht::ItemArray* array) {
    const ArrayDef& def = kArrays[index];
    if (def.help) array->SetHelp(*def.help);
    auto list = ht::New<ht::ElementList>();
    // A new list is attached before any element is added, so a repeated call starts from an empty
    // list instead of appending, and an array whose conditions all fail still has a list.
    array->SetElements(NotNothing(list.get(), "ElementList"));
    // Each condition is evaluated where its element is reached, so the reads follow table order.
    bool present = true;
    for (const ElementDef& e : def.elements) {
        // An element with withPrevious keeps the last result and evaluates nothing. In
        // dynamic_variables, if CONC is false at index 4, index 5 is left out as well; index 6 has
        // no condition and sets present back to true.
        if (!e.withPrevious) present = !e.cond || e.cond(c);
        // A skipped element leaves a gap and the others keep their indexes: without VOL, index 1
        // is followed by 3 if STD holds, so the codes of assign_iout_1 still fit.
        if (present) AddElement(NotNothing(array->Elements(), "Elements"), e);
    }
}

}  // namespace ddc::arrays
