/*
 * Checks the bit entries of the status variables: which bits have an entry, in what order, and
 * with which status classes, output classes, actions and texts. Each test fills a type through the
 * fixture and casts the host objects to their records to look inside them. The first test
 * establishes that the nested objects are present, which the helper functions take for granted
 * when they dereference them. The last test covers response_code, which has an ordinary entry
 * instead of bits.
 */
#include <map>

#include "tests/enums/enum_fixture.h"

namespace {

class StatusBits : public enums_test::EnumTest {
protected:
    // Finds an entry by its mask, not its position, and gives null if there is none. The result is
    // borrowed from the type, so it is good only until the next Fill.
    static ht::rec::BitEnumValue* Bit(ht::rec::VariableType* t, int32_t value) {
        for (auto& [v, b] : t->bitEnums)
            if (v == value) return ht::rec::As<ht::rec::BitEnumValue>(b.get());
        return nullptr;
    }
    // Turns the flags into a list of their indices: flags 5 and 15 set give {5, 15}. The status
    // class set must be present, as it is dereferenced unchecked.
    static std::vector<int32_t> StatusClassesOf(ht::rec::BitEnumValue* b) {
        std::vector<int32_t> out;
        auto* set = ht::rec::As<ht::rec::StatusClassSet>(b->statusClasses->get());
        // Goes upwards, so expected class lists have to be written in ascending order.
        for (int32_t i = 0; i < 16; ++i)
            if (set->flags[static_cast<std::size_t>(i)] == com::VTrue) out.push_back(i);
        return out;
    }
    // Output classes as (kind, manual, bad).
    static std::vector<std::tuple<int32_t, bool, bool>> OutputsOf(ht::rec::BitEnumValue* b) {
        std::vector<std::tuple<int32_t, bool, bool>> out;
        auto* set = ht::rec::As<ht::rec::StatusClassSet>(b->statusClasses->get());
        for (auto& oc : ht::rec::As<ht::rec::OutputClassList>(set->outputClasses.get())->items) {
            auto* o = ht::rec::As<ht::rec::OutputClass>(oc.get());
            // Tells a flag that was never set from one set to false; the comparison with VTrue
            // below would treat both alike.
            EXPECT_TRUE(o->kind && o->flags[0] && o->flags[1]) << "kind and both flags are set explicitly";
            // The check above does not stop the function, so a missing kind still needs a value.
            // No expected output uses -9, so it stands out in a failure.
            out.emplace_back(o->kind.value_or(-9), o->flags[0] == com::VTrue, o->flags[1] == com::VTrue);
        }
        return out;
    }
};

// A name added here also needs a row in the map below, because the lookup by at() throws for an
// unknown key.
const char* const kStatusVariables[] = {
    "device_status",          "comm_status",
    "xmtr_specific_status_0", "xmtr_specific_status_1",
    "xmtr_specific_status_2", "xmtr_specific_status_3",
    "xmtr_specific_status_4", "xmtr_specific_status_5",
    "xmtr_specific_status_6", "xmtr_specific_status_7",
    "xmtr_specific_status_8",
};

TEST_F(StatusBits, EveryBitIsAFullyBuiltEntryInAscendingOrder) {
    // Masks, not bit numbers. Gaps are deliberate expectations: comm_status has nothing for 1, 4
    // and 128.
    const std::map<std::string_view, std::vector<int32_t>> bits = {
        {"device_status", {1, 2, 4, 8, 16, 32, 64, 128}},
        {"comm_status", {2, 8, 16, 32, 64}},
        {"xmtr_specific_status_0", {2, 4, 8, 16, 32, 64, 128}},
        {"xmtr_specific_status_1", {1, 2, 4, 8, 16}},
        {"xmtr_specific_status_2", {1, 2, 4, 8, 16, 32, 64, 128}},
        {"xmtr_specific_status_3", {1, 2, 4, 8, 16, 32, 64, 128}},
        {"xmtr_specific_status_4", {1, 2, 4}},
        {"xmtr_specific_status_5", {1, 2, 4, 8, 16, 32, 64, 128}},
        {"xmtr_specific_status_6", {1}},
        {"xmtr_specific_status_7", {1, 2, 4, 8, 16}},
        {"xmtr_specific_status_8", {1, 4, 8, 16, 32, 64}},
    };
    // Collected over all the variables and compared once at the end, so an action on any bit
    // outside the expected three fails too.
    std::vector<std::tuple<std::string, int32_t, std::string>> actions;
    for (const char* name : kStatusVariables) {
        auto* t = Fill(name);
        // The lists do not depend on other variables, so filling them reads nothing.
        EXPECT_TRUE(k_->reads().empty());
        EXPECT_TRUE(t->enums.empty());
        std::vector<int32_t> values;
        for (auto& [v, be] : t->bitEnums) {
            auto* b = ht::rec::As<ht::rec::BitEnumValue>(be.get());
            values.push_back(v);
            EXPECT_EQ(b->value, v);
            EXPECT_EQ(b->help, "");
            // These members have two levels: whether they were set at all, and whether the pointer
            // set is null. Only the first is asserted here. The next lines then expect classes to
            // be null, statusClasses to hold an object, and action to be either.
            ASSERT_TRUE(b->classes && b->statusClasses && b->action) << name << " " << v;
            EXPECT_FALSE(*b->classes);
            ASSERT_TRUE(*b->statusClasses);
            EXPECT_TRUE(ht::rec::As<ht::rec::StatusClassSet>(b->statusClasses->get())->outputClasses)
                << "an output class list is attached even when empty";
            // Called for the check inside it; the list returned is not needed here.
            OutputsOf(b);
            if (*b->action) {
                EXPECT_EQ((*b->action)->Kind(), ht::KindMethod);
                actions.emplace_back(name, v, std::string((*b->action)->Name()));
            }
        }
        // Compares the order as well, since values were gathered as the entries were added.
        EXPECT_EQ(values, bits.at(name)) << name;
    }
    EXPECT_EQ(actions, (std::vector<std::tuple<std::string, int32_t, std::string>>{
                           {"xmtr_specific_status_2", 128, "set_option_err_common"},
                           {"xmtr_specific_status_3", 1, "set_option_err_parameter"},
                           {"xmtr_specific_status_3", 2, "set_option_err_totalizer"},
                       }));
}

TEST_F(StatusBits, ClassesAndOutputsPerBit) {
    using Outs = std::vector<std::tuple<int32_t, bool, bool>>;
    struct Case {
        const char* name;
        int32_t bit;
        std::vector<int32_t> classes;
        Outs outputs;
    };
    // Sample bits given as masks, so 0x40 is the entry with value 64. An output of {3, true, true}
    // means kind 3 with both flags on.
    const Case cases[] = {
        {"device_status", 0x01, {}, {{0, false, true}}},
        {"device_status", 0x04, {}, {{2, false, true}}},
        {"device_status", 0x08, {}, {{2, true, false}}},  // the only MANUAL without BAD
        {"device_status", 0x10, {13}, {}},
        {"device_status", 0x40, {5, 15}, {}},
        {"comm_status", 0x40, {0, 9}, {}},
        {"xmtr_specific_status_0", 0x02, {0, 7, 9, 12}, {{3, false, true}}},
        {"xmtr_specific_status_2", 0x02, {0, 6, 12}, {}},
        {"xmtr_specific_status_4", 0x04, {0, 10}, {}},
        {"xmtr_specific_status_5", 0x08, {2, 7}, {}},
        {"xmtr_specific_status_7", 0x08, {7, 9}, {}},
        {"xmtr_specific_status_8", 0x01, {1, 7, 9, 12}, {{3, true, true}}},
        {"xmtr_specific_status_8", 0x40, {1, 7, 9, 12}, {{3, true, true}}},
        {"xmtr_specific_status_8", 0x10, {1, 10, 12}, {}},
    };
    for (const Case& c : cases) {
        auto* b = Bit(Fill(c.name), c.bit);
        // Stops before the helpers, which would dereference a null entry.
        ASSERT_NE(b, nullptr) << c.name << " " << c.bit;
        EXPECT_EQ(StatusClassesOf(b), c.classes) << c.name << " " << c.bit;
        EXPECT_EQ(OutputsOf(b), c.outputs) << c.name << " " << c.bit;
    }
}

TEST_F(StatusBits, DescriptionsCarryTheirLanguageVersions) {
    struct Case {
        const char* name;
        int32_t bit;
        const char* description;
    };
    // Two notations occur and are compared literally: a first text followed by pairs of language
    // tag and text, or one followed by |049 with the second text joined directly to it.
    const Case cases[] = {
        // No Japanese version: the tag is left out too.
        {"device_status", 0x40,
         "A modification has been made to the configuration of the field device|fr|La configuration a changé|de|Feldgerät "
         "Konfiguration wurde verändert"},
        {"comm_status", 0x10, "Framing error|fr|Erreur trame|de|Formfehler|kt|hure-mu era-"},
        {"xmtr_specific_status_0", 0x10,
         "System error amplifier :EEPROM failure|049Systemfehler Verstaerker: EEPROM Fehler"},
        {"xmtr_specific_status_5", 0x80,
         "System warning amplifier:  WC_PULSE_OVERFLOW set|049Systemwarnung Verstaerker: WC_PULSE_OVERFLOW gesetzt"},
        {"xmtr_specific_status_8", 0x40, "Current output 2 simulation acitve|049Stromausgang 2 Simulation aktiv"},
    };
    for (const Case& c : cases) {
        auto* b = Bit(Fill(c.name), c.bit);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->description, c.description);
    }
}

TEST_F(StatusBits, ResponseCodeHasOneEntry) {
    auto* t = Fill("response_code");
    ASSERT_EQ(t->enums.size(), 1u);
    EXPECT_EQ(t->enums[0].first, 0);
    EXPECT_EQ(Rec(t->enums[0].second)->description, "Success|fr|Succès|de|Erfolg|kt|seikou");
    EXPECT_EQ(Rec(t->enums[0].second)->help, "");
    // Its single entry is an ordinary one, so nothing may land among the bit entries.
    EXPECT_TRUE(t->bitEnums.empty());
}

}  // namespace
