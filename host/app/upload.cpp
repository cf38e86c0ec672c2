/*
 * Reads a device's configuration into the kernel step by step and notes which step delivered each
 * variable. UploadPlan turns the description's read commands and the elements of variable_array
 * into an ordered list of steps, and Upload sends them one after another, collecting refusals and
 * variable names. The names can then go to PostReadActions, which finds the methods to run after
 * the read. ArrayElements supplies the index pairs, here and for the unit lookup in units.cpp.
 */
#include "host/app/upload.h"

#include <algorithm>
#include <set>

#include "host/view/menu_view.h"
#include "hostlib/types/recording.h"

namespace host::app {

namespace rec = ht::rec;

namespace {
constexpr std::int32_t kReadByIndex = 144;
}  // namespace

std::string UploadStep::Describe(hart::KernelCommands& commands) const {
    std::string s = "command " + std::to_string(command);
    std::string name = commands.Name(command);
    if (!name.empty()) s += " (" + name + ")";
    if (index) s += ", index " + std::to_string(*index);
    return s;
}

std::vector<std::pair<std::int32_t, std::string>> ArrayElements(Kernel& k, std::string_view array) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    const RegisteredItem* it = k.Find(array, ht::KindArray);
    if (!it) return out;
    ht::ItemArray* a = it->entry->Array();
    // A failed Fill is checked here, before the elements are read from the record.
    com::Check(k.Fill(a), "ComputeArrayAttrs");
    auto* r = rec::As<rec::ItemArray>(a);
    if (!r->elements) return out;
    for (const auto& e : rec::As<rec::ElementList>(r->elements.get())->items) {
        auto* el = rec::As<rec::ArrayElement>(e.get());
        // Elements lacking an index or a reference are skipped. The test is for presence, so index
        // 0 is kept.
        if (el->index && el->reference) out.emplace_back(*el->index, std::string(el->reference->Name()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<std::int32_t, std::string>> IndexedParameters(Kernel& k) {
    if (!k.IsVariable(kIndexVariable)) return {};
    return ArrayElements(k, "variable_array");
}

std::vector<UploadStep> UploadPlan(Kernel& k, hart::KernelCommands& commands) {
    std::vector<UploadStep> plan;
    bool byIndex = false;
    for (std::int32_t n : commands.Numbers()) {
        // Held back so that its steps come last, one per index. With command 13 a read and 144
        // over indexes 1 and 4, the plan is 13, 144 with 1, 144 with 4. Without the index variable
        // there are no indexes, and 144 adds no step.
        if (n == kReadByIndex) {
            byIndex = true;
            continue;
        }
        if (commands.Layout(n).operation == 0) plan.push_back({n, std::nullopt});
    }
    if (byIndex)
        for (const auto& [index, name] : IndexedParameters(k)) plan.push_back({kReadByIndex, index});
    return plan;
}

UploadResult Upload(Kernel& k, Online& device, const Progress& progress) {
    hart::KernelCommands& commands = device.commands();
    std::vector<UploadStep> plan = UploadPlan(k, commands);
    UploadResult result;
    std::set<std::string, std::less<>> seen;
    if (progress) progress(0, plan.size());
    for (const UploadStep& step : plan) {
        // The index must be in the kernel before Send, because the command picks its parameter by
        // it.
        if (step.index) k.SetValue(kIndexVariable, com::Variant::I4(*step.index));
        hart::Reply r;
        try {
            r = device.device().Send(step.command);
        } catch (const hart::Error& e) {
            // Ends the upload with the step named; nothing here takes back what earlier steps
            // stored.
            throw hart::Error(step.Describe(commands) + ": " + e.what());
        }
        // Refused commands count too, so progress reaches the plan's size when the loop completes.
        ++result.sent;
        if (r.statusOnly) {
            std::string text = view::English(commands.ResponseDescription(step.command, r.responseCode));
            result.refused.push_back(step.Describe(commands) + ": " + (r.commError ? "communication error " : "response code ") +
                                     std::to_string(r.responseCode) + (text.empty() ? "" : " (" + text + ")"));
        }
        for (const auto& [name, value] : r.values) {
            // `variables` keeps the first delivery and deliveredBy the last: a variable carried by
            // command 13 and later by 144 is listed once, at its place from 13, but credited to
            // 144.
            if (seen.insert(name).second) result.variables.push_back(name);
            result.deliveredBy[name] = "command " + std::to_string(step.command) + (step.index ? ", index " + std::to_string(*step.index) : "");
        }
        if (progress) progress(result.sent, plan.size());
    }
    return result;
}

std::vector<Action> PostReadActions(Kernel& k, const std::vector<std::string>& variables) {
    std::vector<Action> out;
    view::MenuView view(k);
    for (const auto& name : variables) {
        if (!k.IsVariable(name)) continue;
        // Duplicates are judged by method alone: if A and B both name method M, only A's entry is
        // kept and M runs once, for A.
        for (const auto& m : view.Variable(name).postRead)
            if (std::none_of(out.begin(), out.end(), [&](const Action& a) { return a.method == m; })) out.push_back({name, m});
    }
    return out;
}

}  // namespace host::app
