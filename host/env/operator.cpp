/*
 * Turns one dialog of a method run into one Answer, either from a prepared JSON list or by
 * prompting on a stream. Both versions of Ask branch on the dialog's op, and ops without a branch
 * of their own are plain confirmations. The scripted side moves a cursor through its list, so
 * answers must stand in the order the dialogs come. Running out of script or input is reported as
 * NoneLeft, while a scripted answer of the wrong type throws std::invalid_argument.
 */
#include "host/env/operator.h"

#include <chrono>
#include <istream>
#include <ostream>
#include <thread>

#include "host/kernel/values.h"

namespace host::env {

Answer ScriptedOperator::Ask(const Dialog& d) {
    Answer a;
    if (next_ >= answers_.size()) {
        a.kind = Answer::NoneLeft;
        a.error = "no answer left for " + std::string(d.op);
        return a;
    }
    const nlohmann::json& j = answers_[next_++];
    // The cursor has already advanced, so messages count answers from 1: the entry at index 0 is
    // "answer 1".
    const std::string where = std::string(d.op) + " (answer " + std::to_string(next_) + ")";
    // Tested before the op, so "abort" cancels any dialog and can never be a text value for
    // GetDevVarValue.
    if (j == "abort") {
        a.kind = Answer::Abort;
        return a;
    }
    if (d.op == "SelectFromList") {
        if (!j.is_number_integer()) throw std::invalid_argument(where + " expects an option index or \"abort\"");
        a.kind = Answer::Choice;
        a.choice = j.get<int32_t>();
    } else if (d.op == "GetDevVarValue") {
        a.kind = Answer::Value;
        // Integers must be tested first because is_number() also holds for them: 5 becomes an I4,
        // 5.0 an R8.
        if (j.is_number_integer()) a.value = com::Variant::I4(j.get<int32_t>());
        else if (j.is_number()) a.value = com::Variant::R8(j.get<double>());
        else if (j.is_string()) a.value = com::Variant::Str(j.get<std::string>());
        else throw std::invalid_argument(where + " expects a number, a text or \"abort\"");
    } else if (j != "ok") {
        throw std::invalid_argument(where + " expects \"ok\" or \"abort\"");
    }
    return a;
}

bool TerminalOperator::ReadLine(std::string& line) {
    // The prompts end without a newline, so flush them before blocking on input.
    out_.flush();
    return static_cast<bool>(std::getline(in_, line));
}

Answer TerminalOperator::Cancel(const Dialog& d) {
    Answer a;
    a.kind = d.runAborted ? Answer::EndRun : Answer::Abort;
    if (d.runAborted) a.error = "run ended by the user";
    return a;
}

Answer TerminalOperator::Ask(const Dialog& d) {
    Answer a;
    std::string line;
    auto endOfInput = [&] {
        Answer e;
        e.kind = Answer::NoneLeft;
        e.error = "no answer left for " + std::string(d.op) + " (end of input)";
        return e;
    };
    if (d.op == "SelectFromList") {
        out_ << d.shown << '\n';
        std::vector<std::string_view> options;
        for (std::size_t start = 0;;) {
            auto semi = d.options.find(';', start);
            // For the last option semi is npos; the huge count is clamped by substr to the rest of
            // the text.
            options.push_back(d.options.substr(start, semi - start));
            if (semi == std::string_view::npos) break;
            start = semi + 1;
        }
        for (std::size_t i = 0; i < options.size(); ++i) out_ << "  " << i + 1 << ") " << options[i] << '\n';
        for (;;) {
            out_ << "Choice (1-" << options.size() << ", c = cancel): ";
            if (!ReadLine(line)) return endOfInput();
            if (line == "c") return Cancel(d);
            // stoi throws on text without a leading number or on overflow; the empty handler lets
            // the loop prompt again, as for a number out of range.
            try {
                int n = std::stoi(line);
                if (n >= 1 && static_cast<std::size_t>(n) <= options.size()) {
                    a.kind = Answer::Choice;
                    // The list is shown from 1 but answered from 0: typing 2 gives choice 1.
                    a.choice = n - 1;
                    return a;
                }
            } catch (const std::exception&) {
            }
        }
    }
    if (d.op == "GetDevVarValue") {
        out_ << d.shown << '\n';
        for (;;) {
            out_ << d.variable << " (c = cancel): ";
            if (!ReadLine(line)) return endOfInput();
            if (line == "c") return Cancel(d);
            auto v = host::ParseValue(line);
            a.kind = Answer::Value;
            a.value = v ? *v : com::Variant::Str(line);
            // Unparsed input is kept as text only if the current value is text; otherwise the
            // question is repeated.
            if (v || d.current.isText()) return a;
            out_ << "Not a number.\n";
        }
    }
    if (d.op == "DisplayResponseStatus") {
        out_ << "Command " << d.command << " answered with response code " << d.responseCode;
        if (!d.shown.empty()) out_ << ": " << d.shown;
        out_ << '\n';
    }
    else
        out_ << d.shown << '\n';
    if (d.op == "DelayFor") {
        // Shown for its time; the user cancels in the dialogs around it.
        if (realTime_) std::this_thread::sleep_for(std::chrono::seconds(std::max(0, d.seconds)));
        // Still the default Ok, and no input line is consumed.
        return a;
    }
    out_ << "(Enter = OK, c = cancel): ";
    if (!ReadLine(line)) return endOfInput();
    if (line == "c") return Cancel(d);
    return a;
}

}  // namespace host::env
