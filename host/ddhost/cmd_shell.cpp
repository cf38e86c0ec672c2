// ddhost shell: an interactive session on the device. Walk the menus by number, show and edit
// variables (an edit runs the variable's pre-edit actions, asks for the value, sets it, runs the
// post-edit actions and writes it through the command that carries it), run methods. Reads
// commands line by line, so a pipe works as well as a terminal.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "host/app/edit.h"
#include "host/app/live.h"
#include "host/app/refresh.h"
#include "host/app/session_ops.h"
#include "host/ddhost/cli.h"
#include "host/ddhost/device_cli.h"
#include "host/ddhost/store_cli.h"
#if DDHOST_STORE
#include "host/store/capture.h"
#endif
#include "host/dump/dump.h"
#include "host/platform/console.h"
#include "host/view/menu_view.h"

namespace ddhost {
namespace {

using host::view::EntryInfo;
using host::view::VariableInfo;

constexpr const char* kHelp =
    "Commands:\n"
    "  N            open menu N, edit variable N (show it when read-only), run method N\n"
    "  ..           back to the menu above\n"
    "  ls           list the current menu again\n"
    "  show N|NAME  a variable's value, type, choices, limits, actions and help\n"
    "  edit N|NAME  edit a variable: pre-edit actions, new value, post-edit actions, write\n"
    "  run N|NAME   run a method (the loop test: run loop_test)\n"
    "  menu NAME    open a menu by name (menu_Header, menu_Diagnosis, ...)\n"
    "  watch [N]    read the current menu's changing values again every cycle and print what\n"
    "               changed, N cycles or (at a terminal) until Enter\n"
    "  methods      list every method\n"
    "  upload       read the device's configuration again\n"
    "  help         this text\n"
    "  quit         end the session (so does the end of input)\n";

// A bound on retyping a value that is not accepted, so a script cannot loop.
constexpr int kEditAttempts = 5;

std::string Count(int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

std::string TypeText(const VariableInfo& v) {
    switch (v.typeCode) {
        case 0: return "float";
        case 1: return "double";
        case 2: return "integer of " + Count(v.size, "byte");
        case 3: return "unsigned of " + Count(v.size, "byte");
        case 4: return "enumeration of " + Count(v.size, "byte");
        case 5: return "bit enumeration of " + Count(v.size, "byte");
        case 7: return "text of " + Count(v.size, "character");
        case 8: return "packed text of " + Count(v.size, "character");
        case 11: return "date (YYYY-MM-DD)";
        default: return "type " + std::to_string(v.typeCode);
    }
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// "Label [name]", or the name alone when there is no label.
std::string Titled(const std::string& label, const std::string& name) { return label.empty() ? name : label + " [" + name + "]"; }

std::string WithUnit(const std::string& value, const std::string& unit) { return unit.empty() ? value : value + " " + unit; }

// Reads the device's whole configuration again (`whole`) or the part still queued, says what it
// took, runs the post-read actions and keeps the upload in the store (the snapshot's number).
std::optional<std::int64_t> UploadAndReport(host::Kernel& k, host::app::Online& device, host::app::Refresher& r, std::ostream& out,
                                            bool whole, Recorder& recorder) {
    host::app::UploadResult u = UploadWithProgress(r, whole);
    out << "Uploaded " << u.sent << " commands" << (u.refused.empty() ? "" : ", " + std::to_string(u.refused.size()) + " refused")
        << ".\n";
    ReportPostReadActions(k, device, u.variables, &recorder, "shell");
    // Everything read in this session, the first screen's values included.
    return recorder.Upload(k, r.result(), "shell");
}

class Shell {
public:
    // `device` and `refresher` null: offline, over the values of a stored configuration (edits stay
    // in the kernel, Edited() names them; methods and writes need a device).
    Shell(host::Kernel& k, host::app::Online* device, host::app::Refresher* refresher, host::hart::KernelCommands& commands,
          Recorder& recorder, std::istream& in, std::ostream& out, bool person)
        : k_(k), device_(device), refresher_(refresher), commands_(commands), recorder_(recorder), in_(in), out_(out),
          op_(in, out, person), person_(person), view_(k) {}

    // The first screen as soon as its values are in; the rest of the upload while a person reads it
    // (between keystrokes), or right after it when the input is a script.
    // `upload` false: the connection started from stored values, nothing is read until asked for.
    int Run(const std::string& root = "root_menu", bool upload = true) {
        if (refresher_ && upload) refresher_->WantAll();
        out_ << "Type help for the commands.\n";
        Open(root);
        if (refresher_ && upload && !person_) UploadAndReport(k_, *device_, *refresher_, out_, false, recorder_);
        return Loop();
    }

    // The session's commands until quit, the end of input or Ctrl-C at a prompt.
    int Loop() {
        std::string line;
        while (Read(Prompt(), line)) {
            if (!Do(line)) break;
        }
        return 0;
    }

    // A question when the session ends; false when no answer came (end of input, Ctrl-C).
    bool Ask(const std::string& question, std::string& answer) { return Read(question, answer); }

private:
    std::string Prompt() const {
        std::string p;
        for (const auto& m : path_) p += (p.empty() ? "" : "/") + m;
        return p + "> ";
    }

    bool Read(const std::string& prompt, std::string& line) {
        // Ctrl-C at a prompt ends the wait, not the program: the session ends (or the edit is
        // dropped) through its own end. Caught from before the prompt shows, unless reads of the
        // device run behind the prompt, which Ctrl-C must not cut short.
        std::optional<host::platform::InterruptibleInput> ctrlC;
        if (!BackgroundPending()) ctrlC.emplace();
        out_ << prompt << std::flush;
        Background();
        if (!ctrlC) ctrlC.emplace();
        const bool got = static_cast<bool>(std::getline(in_, line));
        if (host::platform::InterruptibleInput::TakeInterrupt()) {
            in_.clear();
            out_ << "\n(Ctrl-C)\n";
            return false;
        }
        if (!got) {
            out_ << '\n';
            return false;
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        while (!line.empty() && line.front() == ' ') line.erase(0, 1);
        return true;
    }

    // One command; false ends the session.
    bool Do(const std::string& line) {
        auto space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string arg = space == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', space));
        try {
            if (word.empty() || word == "ls") List();
            else if (word == "quit" || word == "exit" || word == "q") return false;
            else if (word == "help" || word == "?") out_ << kHelp;
            else if (word == "..") Up();
            else if (word == "methods") Methods();
            else if (word == "watch") Watch(arg);
            else if (word == "upload") {
                if (device_) UploadAndReport(k_, *device_, *refresher_, out_, true, recorder_);
                else out_ << "No device: the session is offline.\n";
            }
            else if (word == "menu") {
                if (!k_.Find(arg, ht::KindMenu)) out_ << "No menu named '" << arg << "'.\n";
                else {
                    path_.clear();
                    Open(arg);
                }
            } else if (word == "show" || word == "edit" || word == "run") {
                auto e = Resolve(arg);
                if (!e) return true;
                if (word == "show") Show(*e);
                else if (word == "edit") {
                    if (e->kind != EntryInfo::Kind::Variable) out_ << "'" << e->name << "' is no variable.\n";
                    else Edit(*e);
                } else if (e->kind != EntryInfo::Kind::Method) out_ << "'" << e->name << "' is no method.\n";
                else RunMethod(e->name);
            } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
                auto e = Resolve(word);
                if (!e) return true;
                switch (e->kind) {
                    case EntryInfo::Kind::Menu: Open(e->name); break;
                    case EntryInfo::Kind::Variable:
                        if (e->readOnly) Show(*e);
                        else Edit(*e);
                        break;
                    case EntryInfo::Kind::Method: RunMethod(e->name); break;
                    default: out_ << "Entry " << word << " has nothing to open.\n"; break;
                }
            } else {
                out_ << "Unknown command '" << word << "'; type help.\n";
            }
        } catch (const host::hart::Error& e) {
            out_ << "Device: " << e.what() << '\n';
        } catch (const com::ComError& e) {
            out_ << "Error: " << e.source << ": " << e.description << '\n';
        }
        return true;
    }

    // An entry of the menu as last listed, by number, or any variable, menu or method by name.
    std::optional<EntryInfo> Resolve(const std::string& arg) {
        int n = 0;
        auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
        if (ec == std::errc() && p == arg.data() + arg.size()) {
            if (n < 1 || static_cast<std::size_t>(n) > entries_.size()) {
                out_ << "No entry " << arg << " in this menu.\n";
                return std::nullopt;
            }
            return entries_[static_cast<std::size_t>(n - 1)];
        }
        EntryInfo e;
        e.name = arg;
        if (k_.Find(arg, ht::KindVariable)) e.kind = EntryInfo::Kind::Variable;
        else if (k_.Find(arg, ht::KindMenu)) e.kind = EntryInfo::Kind::Menu;
        else if (k_.Find(arg, ht::KindMethod)) e.kind = EntryInfo::Kind::Method;
        else {
            out_ << "No variable, menu or method named '" << arg << "'.\n";
            return std::nullopt;
        }
        return e;
    }

    void Open(const std::string& menu) {
        path_.push_back(menu);
        List();
    }

    void Up() {
        if (path_.size() < 2) {
            out_ << "Already at the top menu.\n";
            return;
        }
        path_.pop_back();
        List();
    }

    // The upload's remaining reads, one at a time while no input waits; the post-read actions of what
    // they read when it is complete.
    bool BackgroundPending() const { return refresher_ && person_ && refresher_->Queued() > 0; }
    void Background() {
        if (!BackgroundPending()) return;
        while (refresher_->Queued() > 0 && !host::platform::InputWaiting()) refresher_->Step();
        if (refresher_->Queued() == 0) {
            ReportPostReadActions(k_, *device_, refresher_->TakeRead(), &recorder_, "shell");
            recorder_.Upload(k_, refresher_->result(), "shell");
        }
    }

    // What `names` need read before they are shown; the post-read actions of what that read.
    void Fresh(const host::app::Names& names) {
        if (!refresher_) return;
        refresher_->Want(names, host::app::Refresher::Priority::Shown);
        Settle();
    }
    void Settle() {
        if (!refresher_) return;
        refresher_->Drain(host::app::Refresher::Priority::Shown);
        if (std::vector<std::string> read = refresher_->TakeRead(); !read.empty()) ReportPostReadActions(k_, *device_, read, &recorder_, "shell");
        for (const auto& n : refresher_->TakeNotices()) out_ << n << '\n';
    }

    void List() {
        const std::string& menu = path_.back();
        if (refresher_) refresher_->Show(menu);
        Settle();
        k_.ClearLogs();
        // Every variable with its value: the session is where a person looks at them.
        host::view::MenuInfo m = view_.Menu(menu, true, true);
        entries_ = m.entries;
        out_ << Titled(m.label, menu) << '\n';
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const EntryInfo& e = entries_[i];
            out_ << (i + 1 < 10 ? "   " : "  ") << i + 1 << ") " << e.Title();
            if (e.kind == EntryInfo::Kind::Menu) out_ << " >";
            if (e.kind == EntryInfo::Kind::Method) out_ << " (method)";
            if (e.kind == EntryInfo::Kind::Other) out_ << " (" << host::KindName(e.itemKind) << ")";
            if (e.kind == EntryInfo::Kind::Variable && e.showValue) out_ << " = " << WithUnit(e.value, e.unit);
            if (e.readOnly) out_ << " (read-only)";
            if (e.invalid) out_ << " (invalid)";
            out_ << '\n';
        }
        for (const auto& d : k_.diagnostics()) out_ << "  diagnostic: " << d << '\n';
        out_ << std::flush;  // shown now, not when the reads that follow have filled a buffer
    }

    // The current menu's DYNAMIC values read again every cycle (the description's period, else the
    // default), each line printed when its value changed.
    void Watch(const std::string& arg) {
        if (!refresher_) {
            out_ << "No device: the session is offline.\n";
            return;
        }
        long cycles = person_ ? -1 : 1;
        if (!arg.empty()) {
            char* end = nullptr;
            cycles = std::strtol(arg.c_str(), &end, 10);
            if (*end || cycles < 1 || cycles > 1000000) {
                out_ << "watch takes a number of cycles (1 to 1000000), not '" << arg << "'.\n";
                return;
            }
        }
        const std::string menu = path_.back();
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(refresher_->CyclePeriod()));
        if (person_) out_ << "Watching " << menu << " every " << refresher_->CyclePeriod() << " s; Enter stops.\n";
        std::map<std::string, std::string> shown;
        bool lost = false;
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (long i = 0; cycles < 0 || i < cycles; ++i) {
            while (std::chrono::steady_clock::now() < next) {
                if (person_ && host::platform::InputWaiting()) {
                    std::string line;
                    std::getline(in_, line);
                    return;
                }
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50),
                                                                                        next - std::chrono::steady_clock::now()));
            }
            next += period;
            const auto at = [&] {
                char text[16];
                std::snprintf(text, sizeof text, "%7.1f s", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                return std::string(text);
            };
            // A device that stops answering is said once, and asked again every cycle; what is on
            // screen is then as last read, never shown as current.
            try {
                refresher_->TakeHeard();  // what a bursting device published costs no poll
                refresher_->Cycle(host::app::CycleNeeds(k_, {menu}));
                Settle();
            } catch (const host::hart::Error& e) {
                if (!lost) out_ << at() << "  Device not answering (" << e.what() << "): the values above are as last read.\n" << std::flush;
                lost = true;
                continue;
            }
            if (lost) {
                out_ << at() << "  Device answers again.\n";
                lost = false;
                shown.clear();
            }
            k_.ClearLogs();
            for (const EntryInfo& e : view_.Menu(menu, true, true).entries) {
                if (e.kind != EntryInfo::Kind::Variable || !e.showValue) continue;
                std::string now = WithUnit(e.value, e.unit);
                auto& before = shown[e.name];
                if (before == now) continue;
                before = now;
                out_ << at() << "  " << e.Title() << " = " << now << '\n';
            }
            out_ << std::flush;
        }
    }

    void Methods() {
        for (const auto& it : k_.items())
            if (it.kind == ht::KindMethod) {
                std::string label = view_.MethodLabel(it.name);
                out_ << "  " << it.name << (label.empty() ? "" : "  " + label) << '\n';
            }
    }

    void Show(const EntryInfo& e) {
        if (e.kind == EntryInfo::Kind::Menu) {
            out_ << view_.Tree(e.name);
            return;
        }
        if (e.kind == EntryInfo::Kind::Method) {
            out_ << e.name << ": " << view_.MethodLabel(e.name) << (view_.MethodValid(e.name) ? "" : " (invalid)") << '\n';
            return;
        }
        if (e.kind != EntryInfo::Kind::Variable) {
            out_ << "Nothing to show.\n";
            return;
        }
        Fresh({e.name});
        VariableInfo v = view_.Variable(e.name);
        out_ << Titled(v.label, v.name) << '\n';
        out_ << "  value: " << WithUnit(v.value, v.unit) << '\n';
        out_ << "  type: " << TypeText(v) << '\n';
        Choices(v);
        out_ << "  valid: " << (v.valid ? "yes" : "no") << '\n';
        out_ << "  access: " << (v.readable && v.writable ? "read and write" : v.writable ? "write only" : "read only") << '\n';
        auto route = host::app::FindWriteRoute(k_, commands_, v.name);
        out_ << "  written by: ";
        if (!route) out_ << "no command (kept in the host)\n";
        else {
            out_ << "command " << route->command << " (" << commands_.Name(route->command) << ")";
            if (route->index) out_ << " at index " << *route->index;
            out_ << '\n';
        }
        const std::pair<const char*, const std::vector<std::string>*> actions[] = {
            {"pre-edit", &v.preEdit}, {"post-edit", &v.postEdit}, {"post-read", &v.postRead}, {"post-write", &v.postWrite}};
        for (const auto& [what, list] : actions)
            if (!list->empty()) out_ << "  " << what << " actions: " << Join(*list) << '\n';
        if (!v.help.empty()) out_ << "  help: " << v.help << '\n';
    }

    void Choices(const VariableInfo& v) {
        if (!v.enums.empty()) {
            out_ << "  choices:";
            for (const auto& [code, text] : v.enums) out_ << "\n    " << code << (text.empty() ? "" : " " + text);
            out_ << '\n';
        }
        if (v.min || v.max) {
            char lo[32] = "", hi[32] = "";
            if (v.min) std::snprintf(lo, sizeof lo, "%g", *v.min);
            if (v.max) std::snprintf(hi, sizeof hi, "%g", *v.max);
            out_ << "  limits: " << (v.min ? lo : "none") << " to " << (v.max ? hi : "none") << '\n';
        }
    }

    // Reports the first failed run of an action list; true when all succeeded.
    bool ActionsOk(const std::vector<host::env::RunResult>& runs, const char* what) {
        const host::env::RunResult* failed = host::app::RecordActions(k_, commands_, recorder_, runs, std::string("shell, ") + what + " action");
        if (failed) Failed(*failed, what);
        return !failed;
    }
    void Failed(const host::env::RunResult& r, const char* what) {
        out_ << "The " << what << " action " << r.transcript.at("method").get<std::string>() << " failed: "
             << (r.noAnswerFor.empty() ? r.error : "input ended") << '\n';
    }

    void Edit(const EntryInfo& e) {
        const std::string& name = e.name;
        Fresh({name});
        VariableInfo v = view_.Variable(name);
        if (e.readOnly || !v.writable) {
            out_ << (v.label.empty() ? name : v.label) << " is read-only here.\n";
            return;
        }
        // Offline there is no device for the actions to talk to: the edit checks alone apply.
        host::env::RunOptions opts = device_ ? device_->MethodOptions(kMethodCommandLimit) : host::env::RunOptions{};
        auto channel = [this]() -> host::env::CommandSender& { return device_->device(); };
        if (device_ && !v.preEdit.empty()) {
            if (!ActionsOk(host::app::RunActions(k_, op_, channel(), v.preEdit, name, opts), "pre-edit")) return;
            v = view_.Variable(name);  // the actions may change what is offered
        }
        out_ << Titled(v.label, v.name) << " = " << WithUnit(v.value, v.unit) << "  (" << TypeText(v) << ")\n";
        Choices(v);
        com::Variant value;
        for (int attempt = 0;; ++attempt) {
            std::string line;
            if (attempt == kEditAttempts || !Read("New value (empty line keeps it): ", line) || line.empty()) {
                out_ << "Unchanged.\n";
                return;
            }
            try {
                value = host::app::ParseEdit(v, line);
                break;
            } catch (const std::invalid_argument& ex) {
                out_ << "Not accepted: " << ex.what() << '\n';
            }
        }
        if (!device_) {
            const std::vector<std::string> changed = host::app::SetOffline(k_, name, value);
            edited_.insert(name);
            VariableInfo now = view_.Variable(name);
            out_ << "Set in the offline configuration.\n" << (now.label.empty() ? name : now.label) << " = " << WithUnit(now.value, now.unit)
                 << '\n';
            // A unit: the values held in it now read in the new one, as the device would show them.
            for (std::size_t i = 1; i < changed.size(); ++i) {
                followed_.insert(changed[i]);
                VariableInfo f = view_.Variable(changed[i]);
                out_ << "  with it: " << Titled(f.label, f.name) << " = " << WithUnit(f.value, f.unit) << '\n';
            }
            return;
        }
        host::app::EditRequest request{&v, value, "shell", opts,
                                       [this](const std::vector<std::string>& read) { ReportPostReadActions(k_, *device_, read, &recorder_, "shell"); }};
        host::app::EditResult r = host::app::CommitEdit(k_, *device_, refresher_, op_, recorder_, request);
        using Outcome = host::app::EditResult::Outcome;
        auto rereadError = [&] {
            if (!r.rereadError.empty()) out_ << "Device: " << r.rereadError << '\n';
        };
        switch (r.outcome) {
            case Outcome::ActionFailed:
                Failed(*r.failed, "post-edit");
                out_ << "Unchanged.\n";
                return;
            case Outcome::HostOnly: out_ << "Set in the host; no command writes " << name << ".\n"; break;
            case Outcome::WrittenByActions:
                out_ << "Written by the post-edit actions (command " << r.route->command << ").\n";
                rereadError();
                break;
            case Outcome::Unknown:
                out_ << "No valid reply: " << r.write.message << ". The device may or may not have taken the value; " << name
                     << " shows as unknown until it is read again (upload).\n";
                break;
            case Outcome::Refused:
                out_ << "Not written: " << r.write.message << ". The value stays " << view_.Variable(name).value << ".\n";
                return;
            case Outcome::Written:
                out_ << "Written with command " << r.route->command << " (" << commands_.Name(r.route->command) << ").\n";
                rereadError();
                if (r.postWriteFailed) Failed(*r.postWriteFailed, "post-write");
                break;
        }
        VariableInfo now = view_.Variable(name);
        out_ << (now.label.empty() ? name : now.label) << " = " << WithUnit(now.value, now.unit) << '\n';
    }

    void RunMethod(const std::string& name) {
        if (!device_) {
            out_ << "Methods need a device: the session is offline.\n";
            return;
        }
        host::env::MethodHost mh(k_, op_, device_->device(), device_->MethodOptions(kMethodCommandLimit));
        host::env::RunResult r = mh.Run(name);
        recorder_.Method(k_, commands_, name, r, "shell");  // the audit trail
        if (!r.noAnswerFor.empty()) out_ << "Method " << name << " stopped: the input ended.\n";
        else if (r.endedByUser) out_ << "Method " << name << " ended by the user.\n";
        else if (com::Failed(r.hr)) out_ << "Method " << name << " failed: " << r.error << '\n';
        else {
            out_ << "Method " << name << " ended";
            const auto& abortMethods = r.transcript.at("abort_methods");
            if (r.transcript.at("aborted").get<bool>() && !abortMethods.empty()) {
                std::vector<std::string> names;
                for (const auto& m : abortMethods) names.push_back(m.get<std::string>());
                out_ << " (through its abort methods: " << Join(names) << ")";
            }
            out_ << ".\n";
        }
        for (const auto& d : r.transcript.at("diagnostics")) out_ << "  diagnostic: " << d.get<std::string>() << '\n';
    }

    host::Kernel& k_;
    host::app::Online* device_;
    host::app::Refresher* refresher_;
    host::hart::KernelCommands& commands_;
    Recorder& recorder_;
    std::istream& in_;
    std::ostream& out_;
    host::env::TerminalOperator op_;
    bool person_;
    host::view::MenuView view_;
    std::vector<std::string> path_;
    std::vector<EntryInfo> entries_;
    std::set<std::string> edited_;
    std::set<std::string> followed_;  // changed offline with a unit edited

public:
    const std::set<std::string>& Edited() const { return edited_; }
    // The edited variables and those a unit edit changed with them.
    std::set<std::string> Changed() const {
        std::set<std::string> all = edited_;
        all.insert(followed_.begin(), followed_.end());
        return all;
    }
};

#if DDHOST_STORE
// ddhost shell --offline: the offline menus over a stored configuration; the edits are saved as a
// new snapshot when the session ends.
int Offline(Globals& g, const std::string& which, const std::string& note) {
    auto store = OpenStore(g);
    host::store::Snapshot s = FindSnapshot(*store, which);
    auto component = LoadComponent(g);
    host::Kernel& k = component->kernel();
    host::store::Apply(k, s);
    std::cout << "Offline: " << (s.id ? "snapshot " + std::to_string(s.id) : which) << " of " << s.device.Text() << ", taken "
              << s.taken << ". Leaving with edits asks whether to save them as a new snapshot.\n";
    host::hart::KernelCommands commands(k);
    Recorder recorder(g);
    Shell shell(k, nullptr, nullptr, commands, recorder, std::cin, std::cout, host::platform::InputIsTerminal());
    int rc = shell.Run(k.Find("offline_root_menu", ht::KindMenu) ? "offline_root_menu" : "root_menu");
    if (shell.Edited().empty()) {
        std::cout << "No changes: nothing saved.\n";
        return rc;
    }
    // Leaving with edits not saved: asked, never dropped silently. No answer (the end of a script,
    // Ctrl-C again) keeps them.
    for (;;) {
        const std::size_t n = shell.Edited().size();
        std::string answer;
        if (!shell.Ask("Save the " + std::to_string(n) + (n == 1 ? " change" : " changes") +
                           " as a new snapshot? y saves, n throws them away, e goes back [Y/n/e]: ",
                       answer)) {
            std::cout << "No answer: saving.\n";
            break;
        }
        for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (answer.empty() || answer == "y" || answer == "yes") break;
        if (answer == "n" || answer == "no") {
            std::cout << "Thrown away: nothing saved.\n";
            return rc;
        }
        if (answer == "e") rc = shell.Loop();
        else std::cout << "Answer y, n or e.\n";
    }
    // The edits and the values that followed a unit with them.
    const std::int64_t id = SaveOfflineEdits(*store, s, s.id ? "snapshot " + std::to_string(s.id) : "the file " + which, k, shell.Changed(), "shell", note);
    const std::size_t followed = shell.Changed().size() - shell.Edited().size();
    std::cout << "Saved as snapshot " << id << " (" << shell.Edited().size() << " changed)"
              << (followed ? "; " + std::to_string(followed) + " more followed a unit" : std::string()) << ".\n";
    return rc;
}
#endif

Runner Setup(CLI::App& sub, Globals& g) {
    auto offline = std::make_shared<std::string>();
    auto note = std::make_shared<std::string>();
    auto values = std::make_shared<ValueOptions>();
    values->Add(sub);
#if DDHOST_STORE
    sub.add_option("--offline", *offline, "Work without a device on a stored configuration (snapshot number or file)");
#else
    (void)sub;
#endif
    sub.add_option("--note", *note, "A note kept with the snapshots the session stores (uploads, the device as left, offline edits)");
    return [&g, offline, note, values] {
#if DDHOST_STORE
        if (!offline->empty()) return Offline(g, *offline, *note);
#endif
        Recorder recorder(g);
        recorder.SetNote(*note);
        host::app::DeviceSession session(SessionOf(g, *values, &recorder));
        host::Kernel& k = session.kernel();
        // With __DDC__RefreshOnConnect off, the last stored values stand until something reads them.
        auto stored = ConnectSession(g, session);
        host::app::Online* device = session.online();
        host::app::Refresher& refresher = *session.refresher();
        std::cout << "Device: " << device->Describe() << std::endl;
        if (stored) std::cout << stored->line << '\n';
        // A person at a terminal waits out the methods' delays; a script does not.
        int rc = Shell(k, device, &refresher, device->commands(), recorder, std::cin, std::cout, host::platform::InputIsTerminal())
                     .Run("root_menu", !stored);
        // What the session left in the device, read whole once more: the record of the work.
        if (recorder.Wrote()) {
            std::cout << kReadingAsLeft << '\n';
            recorder.SetNote(AsLeftNote(*note));
            try {
                if (auto id = UploadAndReport(k, *device, refresher, std::cout, true, recorder))
                    std::cout << AsLeftStored(*id) << '\n';
            } catch (const std::exception& e) {
                std::cerr << kAsLeftUnread << e.what() << '\n';
                return 1;
            }
        }
        return rc;
    };
}

Registrar reg("shell", "An interactive session on the device: menus, values, edits, methods", &Setup);

}  // namespace
}  // namespace ddhost
