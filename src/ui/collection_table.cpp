// The 10 collections as data, in declaration order, and the filler that turns one into host calls.
#include <array>
#include <optional>

#include "src/framework/item_names.h"
#include "src/framework/item_refs.h"
#include "src/framework/names.h"
#include "src/ui/collections.h"

namespace ddc::collections {
namespace {

// The member name is what a lookup in the collection asks for, while the variable is the item it
// leads to: DIGITAL_VALUE exists in each stream but refers to a different variable there.
struct MemberDef {
    std::string_view name;
    VariableName variable;
    // The two empty defaults let rows such as those of kDtmData give only name and variable.
    // ComputeAttrs still passes both texts to the host, unlike an absent label, which is skipped.
    std::string_view description = "";
    std::string_view help = "";
};

struct CollectionDef {
    std::string_view name;
    std::optional<std::string_view> label;  // not written when absent
    // Only a view: the member array must have static storage, which is why the results of Stream
    // are named constants below and not written straight into kCollections.
    std::span<const MemberDef> members;
};

// ---- member texts shared by the nine streams ----

constexpr std::string_view kUnitsDescription = "Unit|fr|Unité phys|de|Phys.Einheit|kt|tanni";
// English comes first and each translation follows its language tag between bars. The compiler
// joins the pieces with nothing between them, so a piece that breaks between words has to keep its
// trailing space.
constexpr std::string_view kUnitsHelp =
    "Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, Minimum "
    "Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit."
    "|fr|Unité de variable d'instrument- Unité physique à afficher avec la représentation numérique, l'étendue de "
    "mesure réglée minimum, la valeur haute d'échelle, la valeur basse d'échelle, le maxi de gamme et le mini de "
    "gamme."
    "|de|Einheit Variable Feldgerät- Physikal.Einheit angezeigt mit dem digitalen Wert für min.Meßspanne, Meßende, "
    "Meßanfang, untere Meßbereichsgrenze und obere Meßbereichsgrenze."
    "|kt|fwi-rudodebaisu bariaburu tanni - tanniha dezitaruti, saisyousupann, .b.Upper .e.rennziti, .b.Lower "
    ".e.rennziti, .b.Lower .e.sennsa-rimiltuto, .b.Upper .e.sennsa-rimiltutono hyouzini siyousaremasu.";
constexpr std::string_view kValueHelp =
    "Field Device Variable Value- Digital value that changes magnitude with respect to time with no user "
    "intervention."
    "|fr|Valeur de variable d'instrument- Valeur numérique qui varie dans le temps sans l'intervention de "
    "l'utilisateur."
    "|de|Wert Variable Feldgerät- digitaler Wert, der sich ohne Zutun des Anwenders zeitweise verändert."
    "|kt|fwi-rudodebaisu bariaburu - dezitarutiha zikannni ookikukannkeisi yu-za-no kannsyouniha "
    "eikyousaremasenn.";
constexpr std::string_view kAnalogDescription = "AO|fr|AO|de|Analogausgang|kt|.b.AO.e.";
constexpr std::string_view kAnalogHelp =
    "Analog Output Value- Value that tracks the Digital Value representation, under normal operating modes."
    "|fr|Valeur de sortie analogique- Valeur qui suit la représentation numérique dans les modes de fonctionnement "
    "normaux."
    "|de|Wert Analogausgang- Wert der direkt der digitalen Variable folgt, unter normalen Betriebsbedingungen."
    "|kt|.b.AO (.e.anarogusyuturyokuti) - no-maru opere-thinngu mo-dodeno dezitarutide hyouzisimasu.";
constexpr std::string_view kPercentDescription = "% rnge|fr|% éch|de|% Meßspanne|kt|% rennzi";
constexpr std::string_view kPercentHelp =
    "Percent of Range- Variable that tracks the Digital Value representation with respect to the range defined by "
    "the Lower Range Value and Upper Range Value, for normal operating modes. The units of this variable are always "
    "in percent."
    "|fr|Pourcentage d'échelle- Variable qui, dans les modes de fonctionnement normaux, suit la représentation "
    "numérique sur l'étendue de mesure définie par les valeurs haute et basse de l'échelle. Cette variable est "
    "toujours exprimée en pourcentage."
    "|de|Prozent Meßspanne- Variable, die den dig. Wert darstellt mit Bezug zur Meßspanne, die durch Meßanfang und "
    "Meßende bestimmt ist. Für normale Betriebsbedinungen. Die Einheit ist immer Prozent."
    "|kt|%rennzi - no-maru opere-thinngu mo-dodeno .b.Lower/Upper .e.rennzitiniyoru dezitaruti hyouzidesu. tanniha "
    "tuneni pa-senntodesu.";

// A stream: its unit and value differ, the analog value and percent of range are always those of
// current output 1.
constexpr std::array<MemberDef, 4> Stream(VariableName units, VariableName value) {
    // Consumers look members up by name, as the menu code does with DIGITAL_VALUE, so the four
    // names must stay the same in every stream. The value has no short description; its empty
    // string only holds the place so that the help text lands in the fourth field.
    return {{
        {"DIGITAL_UNITS", units, kUnitsDescription, kUnitsHelp},
        {"DIGITAL_VALUE", value, "", kValueHelp},
        {"ANALOG_VALUE", "actual_current_1", kAnalogDescription, kAnalogHelp},
        {"PERCENT_RANGE", "flow_percent_range", kPercentDescription, kPercentHelp},
    }};
}

constexpr auto kMassFlow = Stream("units_massflow", "mass_flow");
constexpr auto kVolumeFlow = Stream("units_vol_flow", "volume_flow");
constexpr auto kStdVolumeFlow = Stream("units_std_vol_flow", "std_volume_flow");
constexpr auto kTargetFlow = Stream("units_vol_flow", "target_flow");
constexpr auto kCarrierFlow = Stream("units_vol_flow", "carrier_flow");
constexpr auto kDensity = Stream("units_density", "density");
constexpr auto kCalcDensity = Stream("units_calc_density", "calc_density");
constexpr auto kTemperature = Stream("units_temperature", "temperature");
constexpr auto kTestpoint = Stream("units_testpoint", "test_point");

// These member names differ from the variables behind them: TAG leads to tag and ADDRESSNr to
// polling_address. The connection menu in menu_table.cpp asks for exactly these spellings.
constexpr MemberDef kDtmData[] = {
    {"TAG", "tag"},
    {"ADDRESSNr", "polling_address"},
};

// The position of a row is the index that ComputeAttrs receives, so 0 is mass_flow_stream and 9 is
// DTMData. Moving a row changes which collection an index means.
constexpr CollectionDef kCollections[] = {
    {"mass_flow_stream", "Mass flo|fr|Débit masse|de|Massefluß|kt|situryou ryuuryou", kMassFlow},
    {"volume_flow_stream", "Vol flo|fr|Débit volumique|de|Volumenfluß|kt|taiseki ryuuryou", kVolumeFlow},
    {"std_volume_flow_stream",
     "Std vol flo rate|fr|Déb vol std|de|St.Vol.Durchflr.|kt|hyouzyunn taiseki ryuuryou re-to", kStdVolumeFlow},
    {"target_flow_stream", "targe_flow", kTargetFlow},
    {"carrier_flow_stream", "carrier_flow", kCarrierFlow},
    {"density_stream", "Dens|fr|Masse volumique|de|Dichte|kt|mitudo", kDensity},
    {"calc_density_stream", "calc_density", kCalcDensity},
    {"temperature_stream", "Temp|fr|Temp|de|Temperatur|kt|onndo", kTemperature},
    {"testpoint_stream", "testpoint", kTestpoint},
    {"DTMData", std::nullopt, kDtmData},
};
// Stops the build when the names here and the list in item_names no longer agree, so a collection
// cannot be added or renamed on one side only.
static_assert(SameNames(NamesOf(kCollections), item_names::collections), "cmake/item_names.cmake misreads this table");

}  // namespace

std::span<const std::string_view> Names() {
    // Static storage is needed because the returned span only points at the array; an ordinary
    // local would be gone once the function returns.
    static constexpr auto names = NamesOf(kCollections);
    return names;
}

void ComputeAttrs(Ctx&, std::size_t index, ht::CollectionItem* collection) {
    // There is no range check, so the index must be below the number of names that Names returns.
    const CollectionDef& def = kCollections[index];
    if (def.label) collection->SetLabel(*def.label);
    auto list = ht::New<ht::MemberList>();
    // The list has to be attached before the loop, since each pass fetches it back through
    // collection->Members() to add to it.
    collection->SetMembers(NotNothing(list.get(), "MemberList"));
    for (const MemberDef& m : def.members) {
        auto member = ht::New<ht::CollectionMember>();
        NotNothing(member.get(), "CollectionMember");
        member->SetName(m.name);
        // The temporary returned by Ref lives until the end of this statement, so the raw pointer
        // is valid for the whole call but must not be stored for later lines.
        member->SetReference(Ctx::Ref(m.variable, ht::KindVariable).get());
        member->SetDescription(m.description);
        member->SetHelp(m.help);
        // The member joins the list only after its name, reference and texts are set, so the list
        // never receives a half-filled one from this loop.
        NotNothing(collection->Members(), "Members")->Add(member.get());
    }
}

}  // namespace ddc::collections
