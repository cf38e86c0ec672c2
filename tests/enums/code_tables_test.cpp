#include <set>

#include "src/variables/enums/entry.h"
#include "tests/enums/enum_fixture.h"

namespace {

using enums_test::I;
using enums_test::IndexOf;
using enums_test::Reads;

class CodeTables : public enums_test::EnumTest {};

TEST_F(CodeTables, VariablesWithoutEntriesAddNothingAndReadNothing) {
    for (std::string_view name : {"volume_flow", "tag", "float_dummy", "header_state"}) {
        auto* t = Fill(name);
        EXPECT_TRUE(t->enums.empty()) << name;
        EXPECT_TRUE(t->bitEnums.empty()) << name;
        EXPECT_TRUE(k_->reads().empty()) << name;
    }
    auto t = ht::New<ht::VariableType>();
    auto c = Context();
    ddc::variables::AddEntries(c, ddc::variables::Names().size(), t.get());
    EXPECT_TRUE(ht::rec::As<ht::rec::VariableType>(t.get())->enums.empty());
}

TEST_F(CodeTables, UnitsComeFromTheDataInTheirOrderWithTheTellingTexts) {
    auto* t = Fill("units_code");
    ASSERT_EQ(t->enums.size(), 165u);
    EXPECT_EQ(t->enums.front().first, 32);
    EXPECT_EQ(t->enums.back().first, 253);
    std::set<int32_t> distinct;
    for (auto& [v, e] : t->enums) distinct.insert(v);
    EXPECT_EQ(distinct.size(), 165u);

    struct Case {
        int32_t value;
        const char* description;
        const char* help;
    };
    const Case cases[] = {
        {32, "degC", "Degrees Celsius"},
        {35, "Kelvin", "Degrees Kelvin"},
        {13, "torr", "Torr @ 0 Degrees Celsius"},
        {237, "MPa", "Megapascals"},
        {238, "inH2O @4DegC", "Inches of Water at 4 Degrees Celsius"},
        {121, "NmlCum/h", "Normal cubic meters (at 273.15 degrees Kelvin, 101.325 kilopascals) per hour."},
        {102, "degBaum/hv", "Degrees baumé heavy"},
        {151, "ft.in16", ""},
        {250, "Not used|fr|Non utilisé|de|Nicht verwendet|kt|siyousinai", ""},
        {251, "None|fr|Néant|de|Kein|kt|nasi", ""},
        {252, "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn", ""},
        {253, "Spcl|fr|Spécial|de|Sonder|kt|supesyaru", ""},
    };
    for (const Case& c : cases) {
        auto* e = Rec(com::ComPtr<ht::EnumValue>(t->EnumValue(c.value)));
        ASSERT_NE(e, nullptr) << c.value;
        EXPECT_EQ(e->value, c.value);
        EXPECT_EQ(e->description, c.description) << c.value;
        EXPECT_EQ(e->help, c.help) << c.value;
    }
}

TEST_F(CodeTables, ManufacturersCarryTheirJapaneseFormAndNoHelp) {
    auto* t = Fill("company_identification_code");
    ASSERT_EQ(t->enums.size(), 117u);
    int twoVersions = 0;
    for (std::size_t i = 0; i < t->enums.size(); ++i) {
        auto& [v, e] = t->enums[i];
        EXPECT_EQ(v, i < 113 ? static_cast<int32_t>(i) + 1 : 250 + static_cast<int32_t>(i - 113));
        EXPECT_EQ(Rec(e)->help, "");
        if (v <= 113 && Rec(e)->description->find("|kt|.b.") != std::string::npos) ++twoVersions;
    }
    EXPECT_EQ(twoVersions, 83);
    EXPECT_EQ(Rec(com::ComPtr<ht::EnumValue>(t->EnumValue(17)))->description, "Korvani|kt|.b.Korvani.e.");
    EXPECT_EQ(Rec(com::ComPtr<ht::EnumValue>(t->EnumValue(252)))->description,
              "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn");

    EXPECT_EQ(Entries("manufacturer_id"),
              (std::vector<std::pair<int32_t, std::string>>{{17, "Korvani|kt|.b.Korvani.e."}}));
    EXPECT_EQ(Rec(Fill("device_type")->enums.at(0).second)->help, "");
    EXPECT_EQ(Entries("device_type"), (std::vector<std::pair<int32_t, std::string>>{{78, "VELTRIX40"}}));
}

TEST_F(CodeTables, CodeTablesKeepTheirReservedCodesAndHelp) {
    EXPECT_EQ(EnumValues("transfer_function_code"),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 231, 232, 233, 250, 251, 252, 253}));
    EXPECT_EQ(EnumValues("unique_device_type_code"), (std::vector<int32_t>{0, 253, 254}));
    EXPECT_EQ(EnumValues("physical_signaling_codes"), (std::vector<int32_t>{0, 1, 2, 3, 6}));
    auto* t = Fill("physical_signaling_codes");
    EXPECT_EQ(Rec(t->enums[3].second)->help,
              "Standards designation.|fr|Désignation standard.|de|Standard Schnittstelle.|kt|hyouzyunn meisyou");
    EXPECT_EQ(Rec(t->enums[2].second)->help, "");
    EXPECT_EQ(Rec(Fill("transfer_function_code")->enums[5].second)->help, "Square");
}

// The five copying variables: one lookup of the source per entry, the source's text, never its help.
TEST_F(CodeTables, CopiedTextsAreLookedUpForEveryEntry) {
    struct Case {
        const char* name;
        const char* source;
        std::vector<int32_t> values;
    };
    std::vector<int32_t> distributor;
    for (int32_t v = 1; v <= 74; ++v) distributor.push_back(v);
    for (int32_t v : {100, 250, 251, 252, 253}) distributor.push_back(v);
    const Case cases[] = {
        {"physical_signaling_code", "physical_signaling_codes", {0, 1, 2}},
        {"write_protect", "write_protect_code", {0, 1, 250, 251, 252, 253}},
        {"private_label_distributor", "company_identification_code", distributor},
        {"burst_mode_select", "burst_mode_control_code", {0, 1, 250, 251, 252, 253}},
    };
    for (const Case& c : cases) {
        auto* source = ht::rec::As<ht::rec::VariableType>(PrimeSource(c.source)->Type());
        auto* t = Fill(c.name);
        EXPECT_EQ(k_->reads(), Reads(c.values.size(), c.source)) << c.name;
        ASSERT_EQ(t->enums.size(), c.values.size()) << c.name;
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            auto* e = Rec(t->enums[i].second);
            EXPECT_EQ(t->enums[i].first, c.values[i]);
            EXPECT_EQ(e->value, c.values[i]);
            EXPECT_EQ(e->description, source->EnumValue(c.values[i])->Description()) << c.name << " " << c.values[i];
            EXPECT_EQ(e->help, "");
        }
    }
    EXPECT_EQ(Fill("private_label_distributor")->EnumValue(75), nullptr);
}

TEST_F(CodeTables, DeviceFlagsCopyIntoBitEntriesThatCarryNothingElse) {
    PrimeSource("flag_assignment");
    auto* t = Fill("device_flags");
    EXPECT_EQ(k_->reads(), Reads(3, "flag_assignment"));
    EXPECT_TRUE(t->enums.empty());
    ASSERT_EQ(t->bitEnums.size(), 3u);
    const std::pair<int32_t, const char*> expected[] = {
        {1, "Multisnsr dev|fr|App multicapteur|de|Mehrsensorengerät|kt|marutisennsa- debaisu"},
        {2,
         "Command #39, EEPROM cntrl, required|fr|Cde 39, EEPROM req|de|Befehl #39, EEPROM Steuerung benöt.|kt|komanndo "
         "#39, .b.EEPROM .e.konntoro-ru, rikuesuto"},
        {4, "Protocol bridge dev|fr|Conv protocole|de|Ger.z.Protokollums.|kt|purotokoru buriltuzi debaisu"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        auto* b = ht::rec::As<ht::rec::BitEnumValue>(t->bitEnums[i].second.get());
        EXPECT_EQ(t->bitEnums[i].first, expected[i].first);
        EXPECT_EQ(b->value, expected[i].first);
        EXPECT_EQ(b->description, expected[i].second);
        // flag_assignment's entry 1 has help; the copy does not take it.
        EXPECT_EQ(b->help, "");
        ASSERT_TRUE(b->action && b->classes && b->statusClasses);
        EXPECT_FALSE(*b->action);
        EXPECT_FALSE(*b->classes);
        EXPECT_FALSE(*b->statusClasses);
    }
}

TEST_F(CodeTables, AMissingSourceEntryEndsTheWalkAndKeepsWhatWasAdded) {
    // The source holds 0 and 1 only: the copy of 250 fails like any failed host lookup.
    ht::VariableItem* source = PrimeSource("write_protect_code");
    auto partial = ht::New<ht::VariableType>();
    for (int32_t v : {0, 1}) ddc::variables::enums::AddEnum(partial.get(), v, v ? "Yes" : "No", "");
    source->SetType(partial.get());

    k_->ClearLogs();
    type_ = ht::New<ht::VariableType>();
    auto c = Context();
    EXPECT_THROW(ddc::variables::AddEntries(c, IndexOf("write_protect"), type_.get()), com::ComError);
    auto* t = ht::rec::As<ht::rec::VariableType>(type_.get());
    ASSERT_EQ(t->enums.size(), 2u);
    EXPECT_EQ(Rec(t->enums[1].second)->description, "Yes");
    EXPECT_EQ(k_->reads(), Reads(3, "write_protect_code"));
}

}  // namespace
