// Option, error-flag, lock and local-code methods: host bookkeeping without dialogs.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "src/methods/bodies.h"
#include "src/methods/run.h"

namespace ddc::methods {
namespace {

// A small set of assignment codes (all below 32).
struct Codes {
    std::uint32_t bits = 0;
    constexpr Codes(std::initializer_list<int> values) {
        for (int v : values) bits |= 1u << v;
    }
    constexpr bool Has(int16_t v) const { return v >= 0 && v < 32 && (bits >> v) & 1u; }
};

// Stands for the assignment of the device's second output, which depends on the fitted module.
constexpr std::string_view kSecondOutput = {};

struct OptionTest {
    std::string_view var;
    Codes codes;
};

// Module 1 (pulse/frequency output) or 3 (second current output); otherwise nothing is read.
int16_t SecondOutput(Run& r) {
    const int16_t module = r.IntValue("hardware_revision");
    if (module == 1) return r.IntValue("assign_fout");
    if (module == 3) return r.IntValue("assign_iout_2");
    return 0;
}

void StatusHandling(Run& r) {
    r.SetAllCodesHandling(0);
    r.SetStatusMaskHandling(255, 0);
    r.SetXmtrAllCodesHandling(0);
    r.SetXmtrStatusMaskHandling(255, 0);
}

constexpr OptionTest kNoBatchTests[] = {
    {"assign_relay_1", {6}},
    {"assign_relay_2", {5}},
    {"assign_disp_line_1", {16, 17, 18, 19}},
    {"assign_disp_line_2", {16, 17, 18, 19}},
};
constexpr OptionTest kNoTestPointTests[] = {
    {"assign_iout_1", {11}},
    {kSecondOutput, {11}},
    {"assign_disp_line_1", {11}},
    {"assign_disp_line_2", {11}},
};
constexpr OptionTest kNoVolTests[] = {
    {"assign_iout_1", {2}},  {kSecondOutput, {2}},         {"assign_relay_1", {9}},     {"assign_relay_2", {9}},
    {"assign_batch_variable", {2}}, {"assign_disp_line_1", {2}}, {"assign_disp_line_2", {2}},
};
constexpr OptionTest kNoStdVolTests[] = {
    {"assign_iout_1", {3}},  {kSecondOutput, {3}},         {"assign_relay_1", {10}},    {"assign_relay_2", {10}},
    {"assign_batch_variable", {3}}, {"assign_disp_line_1", {3}}, {"assign_disp_line_2", {3}},
};
constexpr OptionTest kNoSolidTests[] = {
    {"assign_iout_1", {4, 5}},
    {kSecondOutput, {4, 5}},
    {"assign_relay_1", {11, 12}},
    {"assign_relay_2", {11, 12}},
    {"assign_batch_variable", {4, 5}},
    {"assign_disp_line_1", {4, 5}},
    {"assign_disp_line_2", {4, 5}},
    {"assign_totalizer_1", {10, 11, 13, 14}},
    {"assign_totalizer_2", {10, 12, 13, 15}},
};
constexpr OptionTest kNoDensConTests[] = {
    {"assign_iout_1", {4, 5, 7}},
    {kSecondOutput, {4, 5, 7}},
    {"assign_relay_1", {11, 12, 14}},
    {"assign_relay_2", {11, 12, 14}},
    {"assign_batch_variable", {4, 5}},
    {"assign_disp_line_1", {4, 5, 7}},
    {"assign_disp_line_2", {4, 5, 7}},
    {"assign_totalizer_1", {10, 11, 13, 14}},
    {"assign_totalizer_2", {10, 12, 13, 15}},
};
constexpr OptionTest kNoTot1Tests[] = {{"assign_disp_line_1", {12, 13}}, {"assign_disp_line_2", {12, 13}}};
constexpr OptionTest kNoTot2Tests[] = {{"assign_disp_line_1", {14, 15}}, {"assign_disp_line_2", {14, 15}}};
constexpr OptionTest kIout1UsedTests[] = {{"assign_relay_1", {3}}, {"assign_relay_2", {3}}};
constexpr OptionTest kIout2UsedTests[] = {{"assign_relay_1", {4}}, {"assign_relay_2", {4}}};

}  // namespace

struct Option {
    std::string_view flag;
    std::span<const OptionTest> tests;
    bool save;  // the values are saved after the flag is written
};

constexpr bool kSave = true;
constexpr bool kNoSave = false;

constexpr Option kNoBatch{"_option_nobatch", kNoBatchTests, kSave};
constexpr Option kNoDensCon{"_option_nodenscon", kNoDensConTests, kSave};
constexpr Option kNoTestPoint{"_option_notestpoint", kNoTestPointTests, kSave};
constexpr Option kNoVol{"_option_novol", kNoVolTests, kSave};
constexpr Option kNoStdVol{"_option_nostdvol", kNoStdVolTests, kSave};
constexpr Option kNoSolid{"_option_nosolid", kNoSolidTests, kNoSave};
constexpr Option kNoTot1{"_option_notot1", kNoTot1Tests, kNoSave};
constexpr Option kNoTot2{"_option_notot2", kNoTot2Tests, kNoSave};
constexpr Option kIout1Used{"_option_iout1_used", kIout1UsedTests, kNoSave};
constexpr Option kIout2Used{"_option_iout2_used", kIout2UsedTests, kNoSave};

// Every listed variable is read, whatever the earlier results; the flag is always written.
void ComputeOption(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort, const Option& option) {
    Run r(c, name, obj, inAbort);
    StatusHandling(r);
    int16_t x = 0;
    for (const OptionTest& t : option.tests) {
        const int16_t v = t.var.empty() ? SecondOutput(r) : r.IntValue(t.var);
        if (t.codes.Has(v)) x |= 1;
    }
    r.AssignInt(option.flag, x);
    if (option.save) r.SaveValues();
    StatusHandling(r);
}

void RaiseFlag(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort, std::string_view flag) {
    Run r(c, name, obj, inAbort);
    r.AssignInt(flag, 1);
}

// Clears the flag of the reset the user has just picked in system_reset.
void ResetOptionErr(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    Run r(c, name, obj, inAbort);
    StatusHandling(r);
    const int16_t v = r.IGetVal();
    if (v == 4) r.AssignInt(kErrCommon, 0);
    if (v == 5) r.AssignInt(kErrParameter, 0);
    if (v == 6) r.AssignInt(kErrTotalizer, 0);
    StatusHandling(r);
}

// system_reset read as 1, which its enumeration does not offer, is shown as 0 (cancel).
void UnlockPreventReset(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    Run r(c, name, obj, inAbort);
    if (r.IGetVal() == 1) r.ISetVal(0);
}

// A totalizer assignment of 16, which the enumerations do not offer, becomes 1 (mass).
void UnlockPreventTot(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    Run r(c, name, obj, inAbort);
    if (r.IGetVal() == 16) r.ISetVal(1);
}

void SetLocalCode(Ctx& c, std::string_view name, int32_t obj, VBool& inAbort) {
    Run r(c, name, obj, inAbort);
    r.AssignInt("local_code", r.IntValue("code_entry"));
    r.SaveValues();
}

}  // namespace ddc::methods
