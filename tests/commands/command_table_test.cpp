// The command records: numbers, operations, transactions and response codes, and the PV items that
// are resolved through dynamic_variables[1] at every call.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"

namespace {

using nlohmann::json;
using testing_support::Dump;
using testing_support::MakeKernel;

// One expected command record. The codes are compared as a whole vector, so a missing, extra or
// reordered code fails the test just as a wrong value does.
struct CommandCase {
    const char* name;
    int number;
    int operation;
    int transaction;
    std::vector<std::pair<int, int>> codes;  // value, type
};

// A code's type belongs to the command, not to the number, so each row spells out its own pairs.
// Code 2 is type 4 for read_member_of_variable_array but type 3 for
// write_member_of_variable_array, and code 6 is type 6 except in that last row, where it is 3.
const CommandCase kCommands[] = {
    {"read_unique_identifier", 0, 0, 0, {{0, 0}, {6, 6}, {16, 4}}},
    {"read_pv_current_and_percent_range", 2, 0, 0, {{0, 0}, {6, 6}, {8, 2}, {16, 4}}},
    {"write_polling_address", 6, 1, 0, {{0, 0}, {2, 3}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"read_unique_identifier_with_tag", 11, 2, 0, {{0, 0}, {5, 6}, {6, 6}, {16, 4}}},
    {"read_message", 12, 0, 0, {{0, 0}, {6, 6}, {16, 4}}},
    {"read_tag_descriptor_date", 13, 0, 0, {{0, 0}, {6, 6}, {16, 4}}},
    {"read_pv_output_info", 15, 0, 0, {{0, 0}, {6, 6}, {16, 4}}},
    {"read_final_assembly_number", 16, 0, 0, {{0, 0}, {6, 6}, {16, 4}}},
    {"write_message", 17, 1, 0, {{0, 0}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"write_tag_descriptor_date", 18, 1, 0, {{0, 0}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"write_final_assembly_number", 19, 1, 0, {{0, 0}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"reset_configuration_change_flag", 38, 2, 0, {{0, 0}, {6, 6}, {7, 4}, {16, 4}}},
    {"enter_exit_fixed_pv_current_mode", 40, 2, 0, {{0, 0}, {3, 3}, {4, 3}, {5, 6}, {6, 6}, {7, 4}, {11, 4}, {16, 4}}},
    {"perform_master_reset", 42, 2, 0, {{0, 0}, {6, 6}, {16, 4}}},
    {"trim_pv_current_dac_zero", 45, 2, 0, {{0, 0}, {3, 3}, {4, 3}, {5, 6}, {6, 6}, {7, 4}, {9, 4}, {11, 4}, {16, 4}}},
    {"trim_pv_current_dac_gain", 46, 2, 0, {{0, 0}, {3, 3}, {4, 3}, {5, 6}, {6, 6}, {7, 4}, {9, 4}, {11, 4}, {16, 4}}},
    {"read_additional_transmitter_status", 48, 0, 0, {{0, 0}, {6, 6}, {8, 2}, {16, 4}}},
    {"write_number_of_response_preambles", 59, 1, 0, {{0, 0}, {3, 3}, {4, 3}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"write_burst_command_number", 108, 1, 0, {{0, 0}, {2, 3}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"burst_mode_control", 109, 1, 0, {{0, 0}, {2, 3}, {5, 6}, {6, 6}, {7, 4}, {16, 4}}},
    {"read_member_of_variable_array", 144, 0, 1, {{0, 0}, {2, 4}, {5, 6}}},
    {"write_member_of_variable_array", 145, 1, 1, {{0, 0}, {2, 3}, {3, 3}, {4, 3}, {5, 6}, {6, 3}, {7, 4}}},
};

// The English part of each code's text; the texts that differ by command are checked separately.
std::string English(int value) {
    // Code 8 is in the table above but has no case here, because its text differs by command. It
    // falls to the default, and the empty string tells the caller to skip the text comparison.
    switch (value) {
        case 0:
            return "No specific error";
        case 2:
            return "Invalid selection";
        case 3:
            return "Value was too high";
        case 4:
            return "Value was too low";
        case 5:
            return "Too few data bytes received";
        case 6:
            return "Field device specific error";
        case 7:
            return "In write protect mode";
        case 9:
            return "Not in fixed current mode";
        case 11:
            return "In multidrop mode";
        case 16:
            return "Access restricted";
        default:
            return {};
    }
}

class Commands : public testing_support::LeakCheck {};

TEST_F(Commands, NumbersOperationsTransactionsAndResponseCodes) {
    auto k = MakeKernel();
    for (const CommandCase& c : kCommands) {
        SCOPED_TRACE(c.name);
        json item = Dump(*k, c.name, {{"variable_array_index", com::Variant::I4(0)}});
        const json& a = item["attrs"];
        EXPECT_EQ(a["number"], c.number);
        EXPECT_EQ(a["operation"], c.operation);
        // Fatal, because the next line indexes the first transaction.
        ASSERT_EQ(a["transactions"].size(), 1u);
        EXPECT_EQ(a["transactions"][0]["number"], c.transaction);
        EXPECT_TRUE(item["diagnostics"].empty());

        // Gathered in the order the record lists them, which the final comparison with the table
        // then also checks.
        std::vector<std::pair<int, int>> codes;
        for (const json& rc : a["response_codes"]) {
            codes.emplace_back(rc["value"].get<int>(), rc["type"].get<int>());
            EXPECT_EQ(rc["help"], "");
            std::string english = English(rc["value"].get<int>());
            std::string text = rc["description"];
            // Code 6 of write_member_of_variable_array carries this untranslated text in place of
            // the usual one, so comparing it with English(6) would fail.
            if (!english.empty() && text != "INVALID VALUE SELECTION") {
                // The 4 is the length of "|fr|". For code 11 the English part has 17 characters,
                // so the first 21 are compared: the phrase must end exactly where the French part
                // begins. A shorter text gives a shorter substring and a failed comparison, not an
                // exception.
                EXPECT_EQ(text.substr(0, english.size() + 4), english + "|fr|");
            }
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(Commands, CodeTextsThatDependOnTheCommand) {
    auto k = MakeKernel();
    auto text = [&](const char* cmd, int value) -> std::string {
        // Kept in a named variable because the loop below walks a reference into it; a temporary
        // used there directly could be gone before the first iteration.
        const json item = Dump(*k, cmd);
        for (const json& rc : item["attrs"]["response_codes"])
            if (rc["value"] == value) return rc["description"];
        // A code the command lacks yields a visible marker, so a failed comparison shows that the
        // code was missing and not that its text was empty.
        return "(absent)";
    };
    EXPECT_EQ(text("read_pv_current_and_percent_range", 8),
              "Update fail|fr|La mise à jour a échoué|de|Fehlerbehebung|kt|altupude-toni siltupaisimasita");
    EXPECT_EQ(text("read_additional_transmitter_status", 8),
              "Update In progress|fr|Mise à jour en cours|de|Aktualis.in Arbeit|kt|altupude-to ziltukoutyuudesu");
    EXPECT_EQ(text("write_member_of_variable_array", 6), "INVALID VALUE SELECTION");
    EXPECT_EQ(text("read_unique_identifier", 6),
              "Field device specific error|fr|Erreur spécifique instrument|de|Feldgeräte-spez.Fehler|kt|"
              "fwi-rudodebaisu era-");
}

TEST_F(Commands, IdentityReplyCarriesTheConstantAndTheMaskedPair) {
    auto k = MakeKernel();
    // The chain of lookups refers into a temporary, so the reply is copied out before that
    // temporary is destroyed.
    const json reply = Dump(*k, "read_unique_identifier")["attrs"]["transactions"][0]["reply"];
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply[2], (json{{"kind", 0}, {"constant", {{"int16", 254}}}, {"ref", nullptr}}));
    EXPECT_EQ(reply[9]["ref"]["name"], "hardware_revision");
    // The two masks split one byte without overlap: 0xF8 takes the upper five bits and 0x07 the
    // lower three, together 0xFF. Changing one without the other would lose a bit or count it
    // twice.
    EXPECT_EQ(reply[9]["mask"], 0xF8);
    EXPECT_EQ(reply[10]["ref"]["name"], "physical_signaling_code");
    EXPECT_EQ(reply[10]["mask"], 0x07);
    // Items that take whole values: they refer to something, unlike the constant at position 2,
    // and have mask 0, unlike the pair at 9 and 10.
    for (std::size_t i : {0u, 1u, 3u, 8u, 11u, 12u}) {
        EXPECT_EQ(reply[i]["kind"], 1) << i;
        EXPECT_EQ(reply[i]["mask"], 0) << i;
        EXPECT_EQ(reply[i]["ref"]["kind"], 0) << i;
    }
}

// Runs the same command twice into one item and compares the addresses of the lists attached.
TEST_F(Commands, EveryCallAttachesANewResponseCodeList) {
    auto k = MakeKernel();
    auto cmd = ht::New<ht::CommandItem>();
    ht::CommandItem* p = cmd.get();
    // Taken once, before the calls, so the test relies on ComputeCmdAttrs filling the item passed
    // in and not putting another one in p.
    auto* rec = ht::rec::As<ht::rec::CommandItem>(p);
    // Plain pointers that own nothing. Only the one just added is dereferenced; after the loop
    // they serve as addresses to compare.
    std::vector<ht::ResponseCodeList*> lists;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(k->model()->ComputeCmdAttrs(k->kernel(), k->componentModel(), "perform_master_reset", &p), com::S_OK);
        lists.push_back(rec->responseCodes.get());
        // Three entries as in the table row for this command: codes 0, 6 and 16. A second call
        // that appended to the first list would give six.
        EXPECT_EQ(ht::rec::As<ht::rec::ResponseCodeList>(lists.back())->items.size(), 3u);
    }
    EXPECT_NE(lists[0], lists[1]);
}

// ---- PV items resolved through dynamic_variables[1] ----

// A kernel that forwards to the reference kernel but breaks one resolution step.
enum class Fault { NoElement, ElementIsVariable, NoAnalogMember, MemberIsCollection };

// Only ResolveElement and ResolveMember can be broken; the other lookups go straight to the inner
// kernel. It holds a reference and a plain pointer into the host kernel, so it must be destroyed
// before that kernel.
class FaultyKernel final : public hc::IKernel {
public:
    FaultyKernel(host::Kernel& k, Fault f) : host_(k), inner_(k.kernel()), fault_(f) {}
    com::HRESULT QueryInterface(const com::IID&, void** out) override {
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the test's stack: a Release by the code
    // under test must never delete it.
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }
    com::HRESULT GetVariable(ht::ItemReference* r, ht::VariableItem** out) override {
        return inner_->GetVariable(r, out);
    }
    com::HRESULT GetArray(ht::ItemReference* r, ht::ItemArray** out) override { return inner_->GetArray(r, out); }
    com::HRESULT GetCollection(ht::ItemReference* r, ht::CollectionItem** out) override {
        return inner_->GetCollection(r, out);
    }
    com::HRESULT ResolveElement(ht::ItemArray* a, const com::Variant& index, hc::ItemEntry** out) override {
        // Success with a null entry, not an error code, so the caller has to notice the missing
        // element by itself.
        if (fault_ == Fault::NoElement) return Give(nullptr, out);
        // An element is found but is no collection, so there is nothing to look a member up in.
        // The cases below expect one "Nothing" diagnostic per item for this, against two when the
        // element is missing altogether.
        if (fault_ == Fault::ElementIsVariable) return Give(Entry("mass_flow", ht::KindVariable), out);
        return inner_->ResolveElement(a, index, out);
    }
    com::HRESULT ResolveMember(ht::CollectionItem* c, const com::Variant& name, hc::ItemEntry** out) override {
        // Only this member disappears; others still resolve, which is why the percent of range
        // keeps its name in the matching case below.
        if (fault_ == Fault::NoAnalogMember && name.str() == "ANALOG_VALUE") return Give(nullptr, out);
        // The member exists but has the wrong kind, which leads to the "must evaluate to variable"
        // message and not to the "Nothing" one.
        if (fault_ == Fault::MemberIsCollection) return Give(Entry("density_stream", ht::KindCollection), out);
        return inner_->ResolveMember(c, name, out);
    }
    com::HRESULT GetMethod(ht::ItemReference* r, ht::MethodItem** out) override { return inner_->GetMethod(r, out); }

private:
    // The result of Find is used unchecked, so the name and kind must exist in the model. The
    // pointer returned is borrowed from the host kernel.
    hc::ItemEntry* Entry(const char* name, int32_t kind) { return host_.Find(name, kind)->entry.get(); }
    // Hands an entry out by the COM rule that the caller receives a reference of its own. Without
    // the AddRef, the caller's Release would give up the reference the host kernel holds.
    static com::HRESULT Give(hc::ItemEntry* e, hc::ItemEntry** out) {
        if (e) e->AddRef();
        *out = e;
        return com::S_OK;
    }
    host::Kernel& host_;
    hc::IKernel* inner_;
    Fault fault_;
};

constexpr const char* kNothing = ": reference evaluates to Nothing";
constexpr const char* kNotVariable = ": reference must evaluate to variable";
// In a raw string both backslashes of each pair are part of the expected text. It is a std::string
// so that the suffixes above can be appended with +, which two character pointers do not allow.
const std::string kAnalog2 = R"(00\\02\\0501\\UNIV5.DDL: 694, 94)";
const std::string kPercent2 = R"(00\\02\\0501\\UNIV5.DDL: 694,131)";

// One broken lookup and what must be left of the command: the names still resolved and the
// diagnostics in the order they are reported.
struct PvCase {
    const char* command;
    Fault fault;
    std::vector<std::string> request;  // resolved names, "" for no reference
    std::vector<std::string> reply;    // after response_code and device_status
    std::vector<std::string> diagnostics;
};

// An item that fails to resolve keeps its place as "". With NoAnalogMember the first command still
// has two reply items, "" and "flow_percent_range", and just one diagnostic.
const PvCase kPvCases[] = {
    // Built last item first: the percent of range is resolved before the analog value.
    {"read_pv_current_and_percent_range",
     Fault::NoElement,
     {},
     {"", ""},
     {kPercent2 + kNothing, kPercent2 + kNothing, kAnalog2 + kNothing, kAnalog2 + kNothing}},
    {"read_pv_current_and_percent_range",
     Fault::ElementIsVariable,
     {},
     {"", ""},
     {kPercent2 + kNothing, kAnalog2 + kNothing}},
    {"read_pv_current_and_percent_range", Fault::NoAnalogMember, {}, {"", "flow_percent_range"}, {kAnalog2 + kNothing}},
    {"read_pv_current_and_percent_range",
     Fault::MemberIsCollection,
     {},
     {"", ""},
     {kPercent2 + kNotVariable, kAnalog2 + kNotVariable}},
    {"enter_exit_fixed_pv_current_mode",
     Fault::NoElement,
     {""},
     {""},
     {R"(00\\03\\0701\\COMMON7.DDL: 331, 48)" + std::string(kNothing),
      R"(00\\03\\0701\\COMMON7.DDL: 331, 48)" + std::string(kNothing),
      R"(00\\03\\0701\\COMMON7.DDL: 335, 78)" + std::string(kNothing),
      R"(00\\03\\0701\\COMMON7.DDL: 335, 78)" + std::string(kNothing)}},
    {"trim_pv_current_dac_zero",
     Fault::NoAnalogMember,
     {""},
     {""},
     {R"(00\\03\\0701\\COMMON7.DDL: 470, 48)" + std::string(kNothing),
      R"(00\\03\\0701\\COMMON7.DDL: 475, 78)" + std::string(kNothing)}},
    {"trim_pv_current_dac_gain",
     Fault::MemberIsCollection,
     {""},
     {""},
     {R"(00\\03\\0701\\COMMON7.DDL: 503, 48)" + std::string(kNotVariable),
      R"(00\\03\\0701\\COMMON7.DDL: 508, 78)" + std::string(kNotVariable)}},
};

// Returns the resolved names from position skip on, and checks on the way that each item keeps
// kind 1 and mask 0 even when its reference is missing.
std::vector<std::string> RefNames(ht::DataItemList* list, std::size_t skip) {
    std::vector<std::string> names;
    auto& items = ht::rec::As<ht::rec::DataItemList>(list)->items;
    for (std::size_t i = skip; i < items.size(); ++i) {
        auto* d = ht::rec::As<ht::rec::DataItem>(items[i].get());
        // A null reference becomes "" and is not left out, so the positions still line up with the
        // expected list.
        names.push_back(d->reference ? std::string(d->reference->Name()) : "");
        EXPECT_EQ(d->kind, 1);
        EXPECT_EQ(d->mask, 0);
    }
    return names;
}

TEST_F(Commands, UnresolvedPvItemsAreReportedAndKeptWithoutReference) {
    for (const PvCase& c : kPvCases) {
        SCOPED_TRACE(std::string(c.command) + " fault " + std::to_string(static_cast<int>(c.fault)));
        auto k = MakeKernel();
        FaultyKernel faulty(*k, c.fault);
        auto cmd = ht::New<ht::CommandItem>();
        ht::CommandItem* p = cmd.get();
        // Drops whatever building the kernel logged, so the comparisons below see this one call
        // alone.
        k->ClearLogs();
        // An unresolved reference does not fail the call: it must return S_OK and report the
        // problem through the diagnostics. The command is resolved through the faulty kernel,
        // while the logs are read from the real one.
        ASSERT_EQ(k->model()->ComputeCmdAttrs(&faulty, k->componentModel(), c.command, &p), com::S_OK);
        auto* rec = ht::rec::As<ht::rec::CommandItem>(p);
        ASSERT_EQ(rec->transactions->items.size(), 1u);
        auto* t = ht::rec::As<ht::rec::Transaction>(rec->transactions->items[0].get());
        EXPECT_EQ(RefNames(t->request.get(), 0), c.request);
        // Skips response_code and device_status, which open the reply; the request has no such
        // lead, so it is compared from position 0.
        EXPECT_EQ(RefNames(t->reply.get(), 2), c.reply);
        EXPECT_EQ(k->diagnostics(), c.diagnostics);
        // Building the record must resolve references without logging a read, even when a lookup
        // goes wrong.
        EXPECT_TRUE(k->reads().empty());
    }
}

}  // namespace
