/*
 * Checks the shifts, the not-a-number test, the diagnostic text and the clearing helpers directly,
 * and the rule conditions through a kernel that records what they read. A condition test builds a
 * kernel, wraps it in a Ctx, sets values, and then looks at the answer, the recorded reads or the
 * error thrown. The order and number of reads are part of the expected behaviour, not just the
 * answer. ClearLogs therefore comes right before a rule whose reads are compared, so that the log
 * holds that rule's reads alone.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "src/rules/conditions.h"
#include "src/framework/context.h"
#include "src/framework/shift.h"
#include "tests/support/fixture.h"

namespace {

using com::Variant;
using ddc::LShift;
using ddc::RShift;

struct ShiftCase {
    const char* what;
    // Both shifts share this signature, so one table can drive either of them through a pointer.
    Variant (*op)(const Variant&, int32_t);
    Variant value;
    int32_t count;
    Variant expected;
};

// Values shift as unsigned bit patterns of their own width: 16-bit -1 is 0xFFFF, and one step
// right gives 0x7FFF, 32767. Bits beyond the width are dropped, so 8-bit 0x81 shifted left is
// 0x02, not 0x102. Counts at or past the width give 0, which C++ shifts do not promise. A 32-bit
// value shifted too far left comes back as a 16-bit 0, but shifted right as a 32-bit one. A
// negative count reverses the direction: 8 with LShift by -2 is 2.
TEST(Shift, KeepsTheValuesWidth) {
    const ShiftCase cases[] = {
        {"16-bit -1 >> 1 loses the sign", &RShift, Variant::I2(-1), 1, Variant::I2(32767)},
        {"16-bit 0x4000 << 1 turns negative", &LShift, Variant::I2(0x4000), 1, Variant::I2(-32768)},
        {"16-bit << 16 is 0", &LShift, Variant::I2(0x1234), 16, Variant::I2(0)},
        {"16-bit -1 >> 16 is 0", &RShift, Variant::I2(-1), 16, Variant::I2(0)},
        {"sign bit lands in bit 15-c", &RShift, Variant::I2(-32768), 3, Variant::I2(0x1000)},
        {"32-bit << 40 is a 16-bit 0", &LShift, Variant::I4(0x12345678), 40, Variant::I2(0)},
        {"32-bit >> 40 is a 32-bit 0", &RShift, Variant::I4(0x12345678), 40, Variant::I4(0)},
        {"32-bit << 31 reaches the sign", &LShift, Variant::I4(1), 31, Variant::I4(std::numeric_limits<int32_t>::min())},
        {"32-bit -1 >> 1", &RShift, Variant::I4(-1), 1, Variant::I4(0x7FFFFFFF)},
        {"8-bit drops high bits", &LShift, Variant::UI1(0x81), 1, Variant::UI1(0x02)},
        {"8-bit >> 8 is 0", &RShift, Variant::UI1(0xFF), 8, Variant::UI1(0)},
        {"negative count shifts the other way", &LShift, Variant::I2(8), -2, Variant::I2(2)},
        {"negative right count shifts left", &RShift, Variant::I2(1), -15, Variant::I2(-32768)},
        {"zero count passes a float through", &LShift, Variant::R8(2.5), 0, Variant::R8(2.5)},
        {"zero count passes a text through", &RShift, Variant::Str("x"), 0, Variant::Str("x")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.op(c.value, c.count), c.expected) << c.what;
}

TEST(Shift, OtherTypesAreTheWrongDataType) {
    for (auto [op, source] : {std::pair{&LShift, "BinaryShift.LShift"}, std::pair{&RShift, "BinaryShift.RShift"}}) {
        // The count below must not be 0, because a zero count returns floats and texts unchanged
        // and no error would come.
        for (const Variant& v : {Variant::R8(1.0), Variant::R4(1.0f), Variant::Str("1"), Variant()}) {
            try {
                op(v, 1);
                // Without this line a shift that wrongly succeeded would leave the try block and
                // pass.
                ADD_FAILURE() << "no error for " << v.typeName();
            } catch (const com::ComError& e) {
                EXPECT_EQ(static_cast<uint32_t>(e.hr), 0x80070057u);
                EXPECT_EQ(e.source, source);
                EXPECT_EQ(e.description, "wrong data type");
            }
        }
    }
}

// The test looks only at the exponent, so infinities count as NaN too, unlike with std::isnan. The
// largest finite double has an exponent one below all ones and stays false.
TEST(IsNaN, TrueForAllExponentBitsSet) {
    EXPECT_TRUE(ddc::IsNaN(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(ddc::IsNaN(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(ddc::IsNaN(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(ddc::IsNaN(std::numeric_limits<double>::max()));
    EXPECT_FALSE(ddc::IsNaN(0.0));
}

// The line number is padded to four places and the column to three: 398 and 17 print as " 398,
// 17", while 6704 and 131 fill their fields and leave no blank. The doubled backslashes in the
// path are part of the text itself, since each pair in these literals stands for one character.
TEST(Diagnostic, PositionIsRightAligned) {
    char buf[128];
    EXPECT_EQ(ddc::FormatDiagnostic(buf, sizeof buf, {ddc::kDeviceSource, 398, 17}, ddc::kEvaluatesToNothing),
              "src\\\\veltrix40_4_1.ddl: 398, 17: reference evaluates to Nothing");
    EXPECT_EQ(ddc::FormatDiagnostic(buf, sizeof buf, {ddc::kDeviceSource, 6704, 38}, ddc::kEvaluatesToNothing),
              "src\\\\veltrix40_4_1.ddl:6704, 38: reference evaluates to Nothing");
    EXPECT_EQ(ddc::FormatDiagnostic(buf, sizeof buf, {ddc::kUniversalSource, 694, 131}, ddc::kMustBeVariable),
              "00\\\\02\\\\0501\\\\UNIV5.DDL: 694,131: reference must evaluate to variable");
}

class Evaluation : public testing_support::LeakCheck {};

TEST_F(Evaluation, EveryAtomReadsItsOperandAfresh) {
    auto k = testing_support::MakeKernel();
    ddc::Ctx c(k->kernel(), k->componentModel());
    k->SetValue("volume_measurement", Variant::I2(3));
    k->ClearLogs();
    // One evaluation reads the variable twice, once for each comparison. A value cached within the
    // rule would leave a single entry.
    EXPECT_TRUE(ddc::cond::VOL(c));
    EXPECT_EQ(k->reads(), (std::vector<std::string>{"volume_measurement", "volume_measurement"}));

    // A nested rule reads only the branch taken.
    k->SetValue("hardware_revision", Variant::I4(1));
    k->ClearLogs();
    // With revision 1 the rule is settled by the first read. With 3 it goes on to assign_iout_2,
    // yet the answer is false both times, so only the read log tells the two paths apart.
    EXPECT_FALSE(ddc::cond::OUT2(c));
    EXPECT_EQ(k->reads(), std::vector<std::string>{"hardware_revision"});
    k->SetValue("hardware_revision", Variant::I4(3));
    k->ClearLogs();
    EXPECT_FALSE(ddc::cond::OUT2(c));
    EXPECT_EQ(k->reads(), (std::vector<std::string>{"hardware_revision", "assign_iout_2"}));
}

TEST_F(Evaluation, ValuesCompareByValueWhateverTheirWidth) {
    auto k = testing_support::MakeKernel();
    ddc::Ctx c(k->kernel(), k->componentModel());
    // 65537 is 0x10001, whose low 16 bits are 1, so a comparison that cut the value to 16 bits
    // would wrongly match. Text is converted as a number, blanks and decimals included, and 1.5 is
    // not rounded to fit.
    const std::pair<Variant, bool> cases[] = {
        {Variant::I2(1), true},   {Variant::I4(1), true},    {Variant::R4(1.0f), true}, {Variant::R8(1.0), true},
        {Variant::UI1(1), true},  {Variant::Str("1"), true}, {Variant::Str(" 1.0 "), true},
        {Variant(), false},       {Variant::R8(1.5), false}, {Variant::I4(65537), false},
    };
    for (auto& [v, eq] : cases) {
        k->SetValue("volume_measurement", v);
        EXPECT_EQ(c.Eq("volume_measurement", 1), eq) << v.typeName();
    }
    // An empty value counts as 0, which is why it did not equal 1 in the table above. It must not
    // pass for the service code either.
    k->SetValue("code_entry", Variant());
    EXPECT_TRUE(c.Eq("code_entry", 0)) << "empty compares as 0";
    EXPECT_FALSE(ddc::cond::SC(c));
    k->SetValue("code_entry", Variant::I4(ddc::cond::kServiceCode));
    EXPECT_TRUE(ddc::cond::SC(c));
}

TEST_F(Evaluation, TextThatIsNoNumberIsATypeMismatchNamingTheVariable) {
    auto k = testing_support::MakeKernel();
    ddc::Ctx c(k->kernel(), k->componentModel());
    k->SetValue("density_calculation", Variant::Str("abc"));
    try {
        // The conversion fails inside the rule and leaves it as an exception; it does not count as
        // false.
        ddc::cond::CALC(c);
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.hr, com::DISP_E_TYPEMISMATCH);
        // The host has many variables, so the message has to say which one held the text.
        EXPECT_NE(e.description.find("density_calculation"), std::string::npos);
    }
}

TEST_F(Evaluation, ReportsGoToTheDiagnosticLog) {
    auto k = testing_support::MakeKernel();
    ddc::Ctx c(k->kernel(), k->componentModel());
    // The position is given as source, line and column, and the logged text uses the same padding
    // as FormatDiagnostic.
    c.Report({ddc::kCommonSource, 12, 3}, ddc::kEvaluatesToNothing);
    EXPECT_EQ(k->diagnostics(), std::vector<std::string>{"00\\\\03\\\\0702\\\\CMN7_2.DDL:  12,  3: reference evaluates to Nothing"});
}

TEST_F(Evaluation, HostFailuresPropagateWithTheirResult) {
    auto k = testing_support::MakeKernel();
    ddc::Ctx c(k->kernel(), k->componentModel());
    // The first host call is made to fail with the access-denied code. That exact code has to
    // reach the caller, not a general failure or a false answer.
    k->FailAt(1, static_cast<com::HRESULT>(0x80070005u));
    try {
        c.Eq("volume_measurement", 1);
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.hr, static_cast<com::HRESULT>(0x80070005u));
    }
    k->FailAt(0);
}

TEST(Variant, ClearVariableHelpersClearEveryFlag) {
    auto v = ht::New<ht::VariableItem>();
    ddc::ClearVariableHandling(v.get());
    auto* r = ht::rec::As<ht::rec::VariableItem>(v.get());
    EXPECT_EQ(r->handling[0], 0);
    EXPECT_EQ(r->handling[1], 0);
    // All the flags are raised first, since a helper that did nothing could otherwise pass on
    // flags that start at zero. The check then walks the whole flags array, not just the 13 set
    // here.
    for (int i = 0; i < 13; ++i) r->classSet->SetClass(i, com::VTrue);
    ddc::ClearVariableClasses(r->classSet.get());
    for (auto f : r->classSet->flags) EXPECT_EQ(f, 0);
    auto m = ht::New<ht::MethodItem>();
    auto* rm = ht::rec::As<ht::rec::MethodItem>(m.get());
    for (int i = 0; i < 11; ++i) rm->classSet->Set(i, com::VTrue);
    ddc::ClearMethodClasses(rm->classSet.get());
    for (auto f : rm->classSet->flags) EXPECT_EQ(f, 0);
}

}  // namespace

// The same rule stated with another atom order is a rule of its own: it gives the same answer but
// reads the values in another order, which hosts see. Merging such a pair would fail here.
TEST_F(Evaluation, RulesInAnotherOrderAgreeButReadDifferently) {
    namespace cd = ddc::cond;
    // Each entry names a rule and its twin with the same atoms in another order. A new reordered
    // rule belongs in this table.
    const std::pair<const char*, std::pair<cd::Cond, cd::Cond>> pairs[] = {
        {"CalcDensityLocal class", {cd::CalcDensityLocal, cd::CalcDensityLocal_ClassOrder}},
        {"CalcDensityLocal menu", {cd::CalcDensityLocal, cd::CalcDensityLocal_MenuOrder}},
        {"FixedStdDensity menu", {cd::FixedStdDensity, cd::FixedStdDensity_MenuOrder}},
        {"RefTemperature menu", {cd::RefTemperature, cd::RefTemperature_MenuOrder}},
        {"RefExpCoeff menu", {cd::RefExpCoeff, cd::RefExpCoeff_MenuOrder}},
        {"FullScale21 class", {cd::FullScale21, cd::FullScale21_ClassOrder}},
        {"FullScale22 class", {cd::FullScale22, cd::FullScale22_ClassOrder}},
        {"Out2Service class", {cd::Out2Service, cd::Out2Service_ClassOrder}},
        {"OnLimit1 class", {cd::OnLimit1, cd::OnLimit1_ClassOrder}},
        {"OffLimit1 class", {cd::OffLimit1, cd::OffLimit1_ClassOrder}},
        {"OnLimit2 class", {cd::OnLimit2, cd::OnLimit2_ClassOrder}},
        {"OffLimit2 class", {cd::OffLimit2, cd::OffLimit2_ClassOrder}},
    };
    auto k = testing_support::MakeKernel();
    ddc::Ctx c(k->kernel(), k->componentModel());
    for (const auto& [what, pair] : pairs) {
        // The answers must agree in every combination, but a single one with different reads is
        // enough to justify the twin.
        bool readsDiffer = false;
        // The four loops give 2 * 2 * 4 * 2 = 32 combinations for each pair.
        for (int module : {1, 3})
            for (int volume : {0, 3})
                for (int density : {0, 3, 8, 14})
                    for (int mode : {0, 1}) {
                        k->SetValue("hardware_revision", Variant::I2(static_cast<int16_t>(module)));
                        k->SetValue("volume_measurement", Variant::I2(static_cast<int16_t>(volume)));
                        k->SetValue("density_calculation", Variant::I2(static_cast<int16_t>(density)));
                        k->SetValue("std_vol_calc_mode", Variant::I2(static_cast<int16_t>(mode)));
                        // The mode also drives the output, the dual range and the service code,
                        // and the density value also sets both relays. Tying them together reaches
                        // the branches of every pair without more loops.
                        k->SetValue("assign_iout_2", Variant::I2(static_cast<int16_t>(mode)));
                        k->SetValue("dual_range_mode_2", Variant::I2(static_cast<int16_t>(2 * mode)));
                        k->SetValue("code_entry", Variant::I4(mode ? ddc::cond::kServiceCode : 0));
                        for (const char* relay : {"assign_relay_1", "assign_relay_2"})
                            k->SetValue(relay, Variant::I2(static_cast<int16_t>(density)));
                        k->ClearLogs();
                        const bool first = pair.first(c);
                        // This has to be a copy, because the log is cleared before the second rule
                        // runs.
                        const auto firstReads = k->reads();
                        k->ClearLogs();
                        EXPECT_EQ(pair.second(c), first) << what;
                        readsDiffer = readsDiffer || k->reads() != firstReads;
                    }
        EXPECT_TRUE(readsDiffer) << what << ": the same reads, so one rule would do";
    }
}
