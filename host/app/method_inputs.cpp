/*
 * Feeds a method run with what it takes from outside: a typed number, the variables whose actions
 * name the method, and values missing from the store. A command passes through Exchange, which
 * lets Fill read the empty request variables from the device first and then sends the command
 * itself. Fill chooses its reads with ReadSteps and Cover, and puts back every other value those
 * replies overwrite. The step list and the names already reported last as long as the channel, so
 * later commands reuse both.
 */
#include "host/app/method_inputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "host/kernel/values.h"
#include "host/view/menu_view.h"

namespace host::app {

std::optional<com::Variant> ParseNumberAnswer(std::string_view text, std::string_view language) {
    static constexpr std::string_view kDecimalComma[] = {"de", "fr", "es", "it", "nl", "pt", "pl", "ru", "sv", "cs"};
    std::string t(text);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    t.erase(0, std::min(t.size(), t.find_first_not_of(" \t")));
    const std::string_view base = language.substr(0, language.find('-'));
    // Only the part before '-' is compared, so "de-CH" counts as "de". The comma is replaced only
    // when it is the single one and no point is present: "12,5" becomes "12.5", while "1.234,5"
    // and "1,2,3" go to ParseValue unchanged.
    if (std::find(std::begin(kDecimalComma), std::end(kDecimalComma), base) != std::end(kDecimalComma) &&
        std::count(t.begin(), t.end(), ',') == 1 && t.find('.') == std::string::npos)
        t[t.find(',')] = '.';
    auto v = host::ParseValue(t);
    if (!v || v->isText() || v->empty()) return std::nullopt;
    auto n = v->number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return v;
}

std::vector<std::string> ActionVariables(Kernel& k, std::string_view method) {
    std::vector<std::string> out;
    view::MenuView view(k);
    for (const auto& item : k.items()) {
        if (item.kind != ht::KindVariable) continue;
        view::VariableInfo v = view.Variable(item.name);
        for (const auto* list : {&v.preEdit, &v.postEdit, &v.postRead, &v.postWrite})
            if (std::find(list->begin(), list->end(), method) != list->end()) {
                // The break leaves only the loop over the four action lists, so a variable that
                // names the method in several of them is listed once.
                out.push_back(item.name);
                break;
            }
    }
    return out;
}

FillingChannel::FillingChannel(Kernel& k, Online& device, Note note) : k_(k), device_(device), note_(std::move(note)) {}

env::StatusTriple FillingChannel::Exchange(int32_t command) {
    Fill(command);
    return device_.device().Exchange(command);
}

void FillingChannel::Fill(int32_t command) {
    hart::KernelCommands& commands = device_.commands();
    Names wanted;
    // A variable that holds any value is left out, which is why a run whose values are all set
    // costs no reads and returns just below.
    for (const auto& f : commands.Layout(command).request)
        if (f.kind == hart::Field::Kind::Variable && k_.IsVariable(f.name) && k_.Value(f.name).empty()) wanted.insert(f.name);
    if (wanted.empty()) return;
    if (!haveSteps_) {
        steps_ = ReadSteps(k_, commands);
        haveSteps_ = true;
    }
    // What the chosen reads carry beyond the wanted ones keeps the value it had: a value given with
    // --set, or one the method assigned, is the one the method means to send.
    std::map<std::string, com::Variant, std::less<>> kept;
    // All old values are taken before the first Send, because one reply may overwrite what another
    // step carries too. emplace keeps the first entry for a name, so the index saved here is not
    // replaced by the loop below.
    kept.emplace(kIndexVariable, k_.IsVariable(kIndexVariable) ? k_.Value(kIndexVariable) : com::Variant{});
    const std::vector<std::size_t> cover = Cover(steps_, wanted);
    for (std::size_t i : cover)
        for (const auto& name : steps_[i].carries)
            if (!wanted.count(name) && k_.IsVariable(name)) kept.emplace(name, k_.Value(name));
    std::vector<std::string> read;
    for (std::size_t i : cover) {
        const UploadStep& step = steps_[i].step;
        // The index has to be in the store before Send, since the layout of a read by index
        // depends on it.
        if (step.index) k_.SetValue(kIndexVariable, com::Variant::I4(*step.index));
        hart::Reply r = device_.device().Send(step.command);
        if (!r.statusOnly) read.push_back(step.Describe(commands));
    }
    // If A is wanted and its read also carries B, which was set to 5, a reply with B = 7 is undone
    // here: A keeps the device's value and B is 5 again when the command goes out.
    for (const auto& [name, value] : kept)
        if (k_.IsVariable(name)) k_.SetValue(name, value);
    std::vector<std::string> missing;
    // told_ is touched only for a variable that is still empty after the reads, so each such name
    // is reported once in the life of the channel.
    for (const auto& name : wanted)
        if (k_.Value(name).empty() && told_.insert(name).second) missing.push_back(name);
    if (!note_) return;
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
        return s;
    };
    if (!read.empty()) note_("command " + std::to_string(command) + " needs values the store did not hold: read " + list(read));
    if (!missing.empty())
        note_("command " + std::to_string(command) + " goes out without a value of " + list(missing) +
              " (no read command delivered it)");
}

}  // namespace host::app
