// The order of the host calls of an attribute procedure, where the order is the contract:
// validity first, classes cleared then set, handling cleared then read before write, the type
// descriptor attached before it is filled, the arithmetic defaults before the definition's own
// formats and limits, action lists built front-first.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/fixture.h"
#include "tests/variables/host_spy.h"

namespace {

using spy::Log;
using testing_support::MakeKernel;

class FillOrder : public testing_support::LeakCheck {
protected:
    // The calls made on a spy object by ComputeVarAttrs, after the operands' own attributes have
    // been computed (the kernel computes a variable on its first read, which is not ours to log).
    Log Fill(std::string_view name, std::initializer_list<std::pair<const char*, com::Variant>> values) {
        for (auto& [n, v] : values) k_->SetValue(n, v);
        hc::IDDDataModel* m = k_->model();
        auto warm = ht::New<ht::VariableItem>();
        ht::VariableItem* pw = warm.get();
        EXPECT_EQ(m->ComputeVarAttrs(k_->kernel(), k_->componentModel(), name, &pw), com::S_OK);
        Log log;
        {
            spy::Scope scope(log);
            auto v = com::MakeObject<spy::Variable>(log);
            ht::VariableItem* pv = v.get();
            EXPECT_EQ(m->ComputeVarAttrs(k_->kernel(), k_->componentModel(), name, &pv), com::S_OK);
        }
        return log;
    }

    // The kernel lives inside the leak check: it keeps what it computes for its own reads.
    void SetUp() override {
        LeakCheck::SetUp();
        k_ = MakeKernel();
    }
    void TearDown() override {
        k_.reset();
        LeakCheck::TearDown();
    }

    std::unique_ptr<host::Kernel> k_;
};

Log Concat(std::initializer_list<Log> parts) {
    Log out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Log Classes(std::initializer_list<int> set) {
    Log out;
    for (int i = 0; i <= 12; ++i) out.push_back("SetClass(" + std::to_string(i) + ",0)");
    for (int i : set) out.push_back("SetClass(" + std::to_string(i) + ",-1)");
    return out;
}
const Log kClearHandling = {"SetHandling(0,0)", "SetHandling(1,0)"};
Log Defaults(const std::string& p = "") {
    return {p + "SetScalingFactor(i2 1)", p + "SetDisplayFormat(%G)", p + "SetEditFormat(%G)",
            p + "SetNumericOption(0)"};
}

TEST_F(FillOrder, UnsignedWithWriteProtection) {
    // 250 counts as protected: the test is "not zero". The default scaling factor is replaced.
    EXPECT_EQ(Fill("time_constant_1", {{"write_protect", com::Variant::I4(250)}}),
              Concat({Classes({4}),
                      kClearHandling,
                      {"SetHandling(1,-1)", "SetLabel(Time constant|049Zeitkonstante)", "SetConstantUnit(s)",
                       "SetTypeCode(3)", "SetSize(2)"},
                      Defaults(),
                      {"SetDisplayFormat(5u)", "SetEditFormat(5u)", "SetScalingFactor(r8 0.010000)",
                       "SetMinValue(0,i2 1)", "SetMaxValue(0,i2 9999)"}}));
}

TEST_F(FillOrder, ScalingAfterLimitsAndReadBeforeWrite) {
    EXPECT_EQ(Fill("pulse_width", {{"hardware_revision", com::Variant::I4(8)}, {"write_protect", com::Variant::I2(0)}}),
              Concat({{"SetValidity(-1)", "SetValidity(-1)"},
                      Classes({5}),
                      kClearHandling,
                      {"SetHandling(1,-1)", "SetHandling(0,-1)", "SetLabel(Pulse width|049Impulsbreite)",
                       "SetConstantUnit(s)", "SetTypeCode(3)", "SetSize(2)"},
                      Defaults(),
                      {"SetDisplayFormat(4u)", "SetEditFormat(4u)", "SetMinValue(0,i2 5)", "SetMaxValue(0,i2 200)",
                       "SetScalingFactor(r8 0.010000)"}}));
}

TEST_F(FillOrder, FloatGetsItsOwnDescriptorAndNoSize) {
    EXPECT_EQ(Fill("timeconst1", {}),
              Concat({Classes({4}),
                      {"SetLabel(Time constant|049Zeitkonstante)", "SetType", "new.SetTypeCode(0)"},
                      Defaults("new."),
                      {"new.SetDisplayFormat(.2f)", "new.SetEditFormat(5.2f)", "new.SetMinValue(0,r8 0.010000)",
                       "new.SetMaxValue(0,i2 100)"}}));
}

TEST_F(FillOrder, SignedIntegerGetsItsOwnDescriptorWithSize) {
    EXPECT_EQ(Fill("code_entry", {}), Concat({Classes({8}),
                                              {"SetLabel(Access code|049Code Eingabe)", "SetHelp(Code entry - Safety )",
                                               "Add(set_local_code,4,1,0)", "SetPostEditActions(set_local_code)",
                                               "SetType", "new.SetTypeCode(2)", "new.SetSize(2)"},
                                              Defaults("new."),
                                              {"new.SetDisplayFormat(4d)", "new.SetEditFormat(4d)",
                                               "new.SetMinValue(0,i2 -1)", "new.SetMaxValue(0,i2 9999)"}}));
}

TEST_F(FillOrder, TextTypesTakeCodeAndSizeOnly) {
    EXPECT_EQ(Fill("tag", {}), Concat({Classes({8}),
                                       {"SetLabel(Tag|fr|Référence|de|Instr.kennzeichen|kt|tagu)",
                                        "SetHelp(Tag- Text that is as)", "SetTypeCode(8)", "SetSize(8)"}}));
    EXPECT_EQ(Fill("date", {}).back(), "SetSize(3)");
}

TEST_F(FillOrder, ActionListsEndInDefinitionOrder) {
    Log log = Fill("density_calculation", {});
    Log head(log.begin(), log.begin() + 20);
    EXPECT_EQ(head,
              Concat({Classes({1}),
                      {"SetLabel(Calc. density|049berechnete Dichte)", "Add(set_option_nosolid,4,1,0)",
                       "Add(set_option_nodenscon,4,1,0)", "SetPreEditActions(set_option_nodenscon,set_option_nosolid)",
                       "SetTypeCode(4)", "SetSize(1)"}}));
    EXPECT_EQ(log[20], "SetLargestValue(11)");

    // Two lists, each in the order of the definition.
    log = Fill("system_reset", {});
    EXPECT_EQ(Log(log.begin() + 15, log.begin() + 19),
              (Log{"Add(reset_option_err,4,1,0)", "SetPostEditActions(reset_option_err)",
                   "Add(unlock_prevent_reset,4,1,0)", "SetPostReadActions(unlock_prevent_reset)"}));
}

TEST_F(FillOrder, LateGroupsComeAfterTheEntries) {
    Log log = Fill("device_status", {});
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Log(log.end() - 2, log.end()),
              (Log{"Add(header_status_update,4,1,0)", "SetPostReadActions(header_status_update)"}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "SetLargestBit(128)"), 1);
    EXPECT_LT(std::find(log.begin(), log.end(), "SetLargestBit(128)"), log.end() - 2);

    log = Fill("header_status",
               {{"__DDC__LASTCOMMUNICATIONSTATUS", com::Variant::I2(0)}, {"header_state", com::Variant::I2(0)}});
    EXPECT_EQ(Log(log.end() - 3, log.end()), Concat({kClearHandling, {"SetHandling(0,-1)"}}));
    EXPECT_LT(std::find(log.begin(), log.end(), "SetLargestValue(1)"), log.end() - 3);
}

TEST_F(FillOrder, EmptyFieldAssignsOnlyItsFalse) {
    // With no output module the rule's only branch is not taken: the flag keeps the first True.
    for (int hw : {0, 2, 5}) {
        Log log = Fill("empty_field", {{"hardware_revision", com::Variant::I4(hw)}});
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& s) { return s.starts_with("SetValidity"); }), 1) << hw;
        EXPECT_EQ(log.front(), "SetValidity(-1)");
    }
    for (int hw : {1, 3, 8}) {
        Log log = Fill("empty_field", {{"hardware_revision", com::Variant::I4(hw)}});
        EXPECT_EQ(Log(log.begin(), log.begin() + 2), (Log{"SetValidity(-1)", "SetValidity(0)"})) << hw;
    }
}

}  // namespace
