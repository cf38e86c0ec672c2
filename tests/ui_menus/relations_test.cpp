/*
 * Checks the refresh and unit relations of the model, partly through JSON dumps of single items
 * and partly by calling ComputeRefreshSpecifier and ComputeUnitSpecifier directly. Dumps pin the
 * declared lists, and one pass over the registered items checks that the relations name variables
 * and read no values. The last test computes the same relation twice and uses Distinct to see that
 * references are new objects each time.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fixture.h"

namespace {

using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

class Relations : public testing_support::LeakCheck {};

// Kind 0 is that of variables, so this builds the expected form of a variable list:
// Refs({"pulse_value"}) gives an array of one object with that name and kind 0.
json Refs(std::initializer_list<const char*> names) {
    json a = json::array();
    for (const char* n : names) a.push_back({{"name", n}, {"kind", 0}});
    return a;
}

std::vector<std::string> Names(const json& refs) {
    std::vector<std::string> out;
    for (auto& r : refs) out.push_back(r["name"]);
    return out;
}

TEST_F(Relations, DumpShowsTheListsAsDeclared) {
    auto k = MakeKernel();
    // Named like a refresh relation, registered and computed as a unit relation.
    EXPECT_EQ(Dump(*k, "units_target_carrier_flow_refresh"),
              (json{{"name", "units_target_carrier_flow_refresh"},
                    {"kind", 6},
                    {"attrs",
                     {{"unit_variable", {{"name", "units_carrier_target_flow"}, {"kind", 0}}},
                      {"dependents", Refs({"carrier_flow", "target_flow"})}}},
                    {"reads", json::array()},
                    {"diagnostics", json::array()}}));
    EXPECT_EQ(Dump(*k, "units_pulse_value_releation")["attrs"],
              (json{{"unit_variable", {{"name", "units_pulse_value"}, {"kind", 0}}},
                    {"dependents", Refs({"pulse_value"})}}));
    EXPECT_EQ(Dump(*k, "assign_relay_refresh")["attrs"],
              (json{{"watch", Refs({"assign_relay_1", "assign_relay_2"})},
                    {"update", Refs({"on_limit_relay_1", "off_limit_relay_1", "pickup_delay_relay_1",
                                     "dropout_delay_relay_1", "on_limit_relay_2", "off_limit_relay_2",
                                     "pickup_delay_relay_2", "dropout_delay_relay_2"})}}));
    // Output 2's assignment re-reads the DD-local time constant, and neither full-scale value.
    EXPECT_EQ(Names(Dump(*k, "assign_iout_2_refresh")["attrs"]["update"]),
              (std::vector<std::string>{"units_scale_2", "zero_scale_value_2", "dual_range_mode_2", "active_range_2",
                                        "timeconst2", "current_range_2", "failsafe_mode_2", "simulation_current_2",
                                        "actual_current_2"}));
}

TEST_F(Relations, EveryRelationNamesRegisteredVariablesAndReadsNothing) {
    auto k = MakeKernel();
    std::vector<std::string> twoWatched, dependents;
    int refresh = 0, unit = 0;
    // Kind 0 alone is not enough; the name must also belong to a variable the kernel knows.
    auto registered = [&](const json& ref, const std::string& rel) {
        EXPECT_EQ(ref["kind"], 0) << rel;
        EXPECT_TRUE(k->IsVariable(ref["name"].get<std::string>())) << rel << " names " << ref["name"];
    };
    for (const auto& it : k->items()) {
        if (it.kind != ht::KindRefresh && it.kind != ht::KindUnit) continue;
        // Dumping computes the relation, so "reads" would list values fetched on the way; the
        // lists are fixed and fetch none.
        json d = host::DumpItem(*k, it);
        EXPECT_TRUE(d["reads"].empty()) << it.name;
        const json& a = d["attrs"];
        if (it.kind == ht::KindRefresh) {
            ++refresh;
            // A refresh relation needs something to watch and something to update; an empty list
            // on either side ends the test.
            ASSERT_FALSE(a["watch"].empty()) << it.name;
            ASSERT_FALSE(a["update"].empty()) << it.name;
            if (a["watch"].size() == 2) twoWatched.push_back(it.name);
            for (auto& r : a["watch"]) registered(r, it.name);
            for (auto& r : a["update"]) registered(r, it.name);
        } else {
            ++unit;
            ASSERT_TRUE(a["unit_variable"].is_object()) << it.name;
            registered(a["unit_variable"], it.name);
            for (auto& r : a["dependents"]) {
                registered(r, it.name);
                dependents.push_back(r["name"]);
            }
        }
    }
    // Fixed totals: a relation added to or dropped from the model has to be matched here.
    EXPECT_EQ(refresh, 24);
    EXPECT_EQ(unit, 24);
    EXPECT_EQ(twoWatched, (std::vector<std::string>{"assign_totalizer_1_refresh", "assign_relay_refresh"}));
    // No value takes its unit from two relations.
    EXPECT_EQ(dependents.size(), 55u);
    // The set drops repeats, so 55 names in the vector and 55 in the set mean that none occurs
    // twice.
    EXPECT_EQ(std::set<std::string>(dependents.begin(), dependents.end()).size(), 55u);
}

// Checks that every reference object handed over is a new one. Holds them, so that no address
// can be handed out twice.
struct Distinct {
    std::set<ht::ItemReference*> seen;
    std::vector<com::ComPtr<ht::ItemReference>> held;
    void Add(ht::ItemReference* r) {
        EXPECT_TRUE(seen.insert(r).second) << "reference object reused: " << r->Name();
        held.emplace_back(r);
    }
    std::vector<std::string> Names(ht::ItemReferenceList* list) {
        std::vector<std::string> names;
        // A null list counts as empty and gives no names.
        for (int32_t i = 0; list && i < list->Count(); ++i) {
            Add(list->Item(i));
            names.emplace_back(list->Item(i)->Name());
        }
        return names;
    }
};

TEST_F(Relations, EachCallAttachesNewListsOfNewReferences) {
    auto k = MakeKernel();
    hc::IDDDataModel* m = k->model();
    Distinct refs;

    auto rel = ht::New<ht::RefreshRelation>();
    std::vector<std::vector<std::string>> calls;
    com::ComPtr<ht::ItemReferenceList> before;
    // Both rounds use the same rel, so the second one must replace what the first attached.
    for (int call = 0; call < 2; ++call) {
        ht::RefreshRelation* p = rel.get();
        ASSERT_EQ(m->ComputeRefreshSpecifier(k->kernel(), k->componentModel(), "assign_totalizer_1_refresh", &p),
                  com::S_OK);
        // In the first round before is still null, so this only asks for a list; in the second it
        // compares with the list of the first round.
        EXPECT_NE(rel->UpdateList(), before.get());
        EXPECT_NE(rel->UpdateList(), rel->WatchList());
        // Keeping hold of the old list stops its address from being given to the new one, which
        // would make the comparison meaningless.
        before = com::ComPtr<ht::ItemReferenceList>(rel->UpdateList());
        std::vector<std::string> names = refs.Names(rel->WatchList());
        for (auto& n : refs.Names(rel->UpdateList())) names.push_back(n);
        calls.push_back(names);
    }
    EXPECT_EQ(calls[0].size(), 7u);
    EXPECT_EQ(calls[0], calls[1]);

    auto unit = ht::New<ht::UnitRelation>();
    for (int call = 0; call < 2; ++call) {
        ht::UnitRelation* p = unit.get();
        ASSERT_EQ(m->ComputeUnitSpecifier(k->kernel(), k->componentModel(), "units_density_relation", &p), com::S_OK);
        EXPECT_EQ(refs.Names(unit->DependentList()),
                  (std::vector<std::string>{"density", "target_density", "carrier_density", "density_master_value",
                                            "EPD_threshold"}));
        // The unit variable's reference is checked too, against the dependents and against those
        // of the refresh relation above, as refs is shared.
        refs.Add(ht::rec::As<ht::rec::UnitRelation>(unit.get())->unitVariable->get());
    }

    // Each operation knows only its own kind.
    ht::UnitRelation* pu = unit.get();
    ht::ItemReferenceList* last = unit->DependentList();
    // Given the name of a refresh relation, the unit operation still returns S_OK but leaves the
    // object as it was, so the list from the last round stays attached.
    ASSERT_EQ(m->ComputeUnitSpecifier(k->kernel(), k->componentModel(), "assign_relay_refresh", &pu), com::S_OK);
    EXPECT_EQ(unit->DependentList(), last);
}

}  // namespace
