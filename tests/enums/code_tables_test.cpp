/*
 * Checks the enumeration entries that AddEntries puts on variable types, both against the common
 * tables, read again here at run time, and against literal texts. A test usually fills a type by
 * variable name and compares values, order, description and help. Where a variable copies its
 * texts from another one, the source is primed before the fill, and the kernel's read log shows
 * how many lookups the copy made. The last test calls AddEntries itself, to look at a type left
 * half filled by a failed lookup.
 */
#include <fstream>
#include <set>
#include <sstream>

#include "src/variables/enums/entry.h"
#include "tests/enums/enum_fixture.h"

namespace ddc_test {
const char* DataPath();  // the common tables the component is built from
}  // namespace ddc_test

namespace {

using enums_test::I;
using enums_test::IndexOf;
using enums_test::Reads;

class CodeTables : public enums_test::EnumTest {};

// The rows of a common table the component is built from (data/NAME.tsv), header first.
std::vector<std::vector<std::string>> Rows(const std::string& name) {
    std::ifstream in(std::string(ddc_test::DataPath()) + "/" + name);
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a function with a result. A
    // missing file therefore yields no rows, and callers check sizes before they rely on the
    // content.
    EXPECT_TRUE(in) << name;
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
        // getline gives no cell after a final tab, so an empty last column would vanish:
        // "7<tab>bar<tab>" splits into two cells and gets its third here. Column numbers stay
        // valid for rows that end in blanks.
        if (!line.empty() && line.back() == '\t') cells.emplace_back();
        rows.push_back(std::move(cells));
    }
    return rows;
}

// A text with its other languages where the table gives them: "None|fr|Néant|de|Kein|kt|nasi".
std::string Multilingual(const std::vector<std::string>& row, std::size_t en, std::size_t fr) {
    // `en` is the English column and `fr` the first of three adjacent columns in the order of the
    // tags. A translation that is empty or beyond the end of a short row drops its tag too, so a
    // text without translations stays plain English.
    std::string out = row.at(en);
    const char* tags[] = {"fr", "de", "kt"};
    for (std::size_t i = 0; i < 3; ++i)
        if (fr + i < row.size() && !row[fr + i].empty()) out += std::string("|") + tags[i] + "|" + row[fr + i];
    return out;
}

TEST_F(CodeTables, VariablesWithoutEntriesAddNothingAndReadNothing) {
    for (std::string_view name : {"volume_flow", "tag", "float_dummy", "header_state"}) {
        auto* t = Fill(name);
        EXPECT_TRUE(t->enums.empty()) << name;
        EXPECT_TRUE(t->bitEnums.empty()) << name;
        EXPECT_TRUE(k_->reads().empty()) << name;
    }
    // An index equal to the number of names is one past the last variable. AddEntries must accept
    // it without throwing and leave the type empty.
    auto t = ht::New<ht::VariableType>();
    auto c = Context();
    ddc::variables::AddEntries(c, ddc::variables::Names().size(), t.get());
    EXPECT_TRUE(ht::rec::As<ht::rec::VariableType>(t.get())->enums.empty());
}

TEST_F(CodeTables, UnitsComeFromTheDataInTheirOrderWithTheTellingTexts) {
    auto* t = Fill("units_code");
    // Every row of the common table, in its order, abbreviation as the text and name as the help.
    auto rows = Rows("hart-units.tsv");
    // Header and at least one data row: erasing the header of an empty table would be undefined,
    // and a table with a header alone would let an empty type pass.
    ASSERT_GT(rows.size(), 1u);
    rows.erase(rows.begin());
    ASSERT_EQ(t->enums.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [v, e] = t->enums[i];
        EXPECT_EQ(v, std::stoi(rows[i].at(0))) << i;
        // Description comes from column 1 with translations in 3 to 5, help from column 2 with
        // translations in 6 to 8.
        EXPECT_EQ(Rec(e)->description, Multilingual(rows[i], 1, 3)) << v;
        EXPECT_EQ(Rec(e)->help, Multilingual(rows[i], 2, 6)) << v;
    }

    struct Case {
        int32_t value;
        const char* description;
        const char* help;
    };
    // Literal texts, because the loop above compares the table with itself by way of the
    // component: a wrong cell in the data would pass there and fails here. The cases cover
    // accented letters, empty help and the translated special codes.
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
    // Every maker of the common table in its order, its name written in Latin letters in the
    // Japanese version where the table says so; then the special codes, as the units table has them.
    std::vector<std::pair<int32_t, std::string>> want;
    auto makers = Rows("hart-manufacturers.tsv");
    // Starts at 1 to skip the header. A "1" in column 2 adds the Japanese form around the same
    // name: Korvani becomes "Korvani|kt|.b.Korvani.e.".
    for (std::size_t i = 1; i < makers.size(); ++i)
        want.emplace_back(std::stoi(makers[i].at(0)), makers[i].at(1) + (makers[i].at(2) == "1" ? "|kt|.b." + makers[i].at(1) + ".e." : ""));
    auto units = Rows("hart-units.tsv");
    // Only the description columns are taken for codes from 250 up; their help is not expected
    // here, as the loop over the entries wants it empty throughout.
    for (std::size_t i = 1; i < units.size(); ++i)
        if (std::stoi(units[i].at(0)) >= 250) want.emplace_back(std::stoi(units[i].at(0)), Multilingual(units[i], 1, 3));
    // The units test names four special codes, 250 to 253, so more than four rows means that at
    // least one maker was read too.
    ASSERT_GT(want.size(), 4u);
    std::vector<std::pair<int32_t, std::string>> got;
    for (const auto& [v, e] : t->enums) {
        got.emplace_back(v, *Rec(e)->description);
        EXPECT_EQ(Rec(e)->help, "") << v;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(Rec(com::ComPtr<ht::EnumValue>(t->EnumValue(17)))->description, "Korvani|kt|.b.Korvani.e.");
    EXPECT_EQ(Rec(com::ComPtr<ht::EnumValue>(t->EnumValue(252)))->description,
              "Unknown|fr|Inconnu|de|Unbekannt|kt|mikakuninn");

    EXPECT_EQ(Entries("manufacturer_id"),
              (std::vector<std::pair<int32_t, std::string>>{{17, "Korvani|kt|.b.Korvani.e."}}));
    EXPECT_EQ(Rec(Fill("device_type")->enums.at(0).second)->help, "");
    EXPECT_EQ(Entries("device_type"), (std::vector<std::pair<int32_t, std::string>>{{78, "VELTRIX40"}}));
}

TEST_F(CodeTables, CodeTablesKeepTheirReservedCodesAndHelp) {
    // Whole lists are compared, so a code added inside a gap, such as 6 to 230, fails as surely as
    // a missing one.
    EXPECT_EQ(EnumValues("transfer_function_code"),
              (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 231, 232, 233, 250, 251, 252, 253}));
    EXPECT_EQ(EnumValues("unique_device_type_code"), (std::vector<int32_t>{0, 253, 254}));
    EXPECT_EQ(EnumValues("physical_signaling_codes"), (std::vector<int32_t>{0, 1, 2, 3, 6}));
    auto* t = Fill("physical_signaling_codes");
    // Indexes are positions, not codes. They agree here because the list starts 0, 1, 2, 3;
    // position 4 already holds code 6.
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
    // 74 consecutive codes and five single ones make 79 entries, and so 79 expected lookups. The
    // gap after 74 is checked at the end of the test.
    std::vector<int32_t> distributor;
    for (int32_t v = 1; v <= 74; ++v) distributor.push_back(v);
    for (int32_t v : {100, 250, 251, 252, 253}) distributor.push_back(v);
    // Four of the copying variables; device_flags, which fills bit entries instead, has a test of
    // its own.
    const Case cases[] = {
        {"physical_signaling_code", "physical_signaling_codes", {0, 1, 2}},
        {"write_protect", "write_protect_code", {0, 1, 250, 251, 252, 253}},
        {"private_label_distributor", "company_identification_code", distributor},
        {"burst_mode_select", "burst_mode_control_code", {0, 1, 250, 251, 252, 253}},
    };
    for (const Case& c : cases) {
        // The source must be filled before the copy, which takes its texts from there. The pointer
        // is kept to compare each copied text with the source's own entry.
        auto* source = ht::rec::As<ht::rec::VariableType>(PrimeSource(c.source)->Type());
        auto* t = Fill(c.name);
        // A text is not remembered between entries: write_protect has six values and must read
        // write_protect_code six times.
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
    // The values are bit masks, one bit each: 1, 2 and 4.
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
        // Two levels are checked: each field must have been set, and what it was set to must be
        // empty or zero. A field never written fails here, before the lines below dereference it.
        ASSERT_TRUE(b->action && b->classes && b->statusClasses);
        EXPECT_FALSE(*b->action);
        EXPECT_FALSE(*b->classes);
        EXPECT_FALSE(*b->statusClasses);
    }
}

TEST_F(CodeTables, AMissingSourceEntryEndsTheWalkAndKeepsWhatWasAdded) {
    // The source holds 0 and 1 only: the copy of 250 fails like any failed host lookup.
    ht::VariableItem* source = PrimeSource("write_protect_code");
    // Replaces the source's full type with one that lacks 250, the third code write_protect
    // copies.
    auto partial = ht::New<ht::VariableType>();
    for (int32_t v : {0, 1}) ddc::variables::enums::AddEnum(partial.get(), v, v ? "Yes" : "No", "");
    source->SetType(partial.get());

    // Drops what priming the source may have logged, so that the count at the end covers the copy
    // alone.
    k_->ClearLogs();
    // The fixture's type is filled by a direct call, so that the exception can be caught around
    // AddEntries and the partly filled type examined afterwards.
    type_ = ht::New<ht::VariableType>();
    auto c = Context();
    EXPECT_THROW(ddc::variables::AddEntries(c, IndexOf("write_protect"), type_.get()), com::ComError);
    auto* t = ht::rec::As<ht::rec::VariableType>(type_.get());
    ASSERT_EQ(t->enums.size(), 2u);
    EXPECT_EQ(Rec(t->enums[1].second)->description, "Yes");
    // Lookups of 0 and 1 succeed and the one of 250 fails, which makes three. Codes 251 to 253 are
    // never asked for, so the walk stopped at the failure.
    EXPECT_EQ(k_->reads(), Reads(3, "write_protect_code"));
}

}  // namespace
