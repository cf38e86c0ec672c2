// Who answers the dialogs of a method run: a script or the user at a terminal.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostlib/com/variant.h"

namespace host::env {

struct Dialog {
    std::string_view op = {};       // the environment operation: "Acknowledgement", "SelectFromList", ...
    std::string_view shown = {};    // the prompt as shown, "%0" substituted (DisplayResponseStatus: the code's text)
    std::string_view options = {};  // SelectFromList: options separated by ';'
    std::string_view variable = {}; // GetDevVarValue: the variable edited
    com::Variant current = {};      // GetDevVarValue: its current value
    int32_t seconds = 0;       // DelayFor
    int32_t command = 0;       // DisplayResponseStatus
    int32_t responseCode = 0;  // DisplayResponseStatus
    bool runAborted = false;   // the run has already been aborted (an abort method is asking)
};

struct Answer {
    enum Kind { Ok, Abort, Choice, Value, NoneLeft, EndRun } kind = Ok;
    int32_t choice = 0;
    com::Variant value;
    std::string error;  // for NoneLeft/EndRun, or a malformed scripted answer
};

struct Operator {
    virtual ~Operator() = default;
    virtual Answer Ask(const Dialog& d) = 0;
};

// Answers from the script's "answers" list, in order.
class ScriptedOperator final : public Operator {
public:
    explicit ScriptedOperator(std::vector<nlohmann::json> answers) : answers_(std::move(answers)) {}
    Answer Ask(const Dialog& d) override;
    std::size_t left() const { return answers_.size() - next_; }

private:
    std::vector<nlohmann::json> answers_;
    std::size_t next_ = 0;
};

// Asks on a terminal: prompts with "%0" substituted, numbered option lists, value entry. "c"
// cancels; a cancel while the run is already aborted ends the run, so an abort method that
// repeats without end cannot hold the user.
class TerminalOperator final : public Operator {
public:
    TerminalOperator(std::istream& in, std::ostream& out, bool realTime = true)
        : in_(in), out_(out), realTime_(realTime) {}
    Answer Ask(const Dialog& d) override;

private:
    bool ReadLine(std::string& line);
    Answer Cancel(const Dialog& d);
    std::istream& in_;
    std::ostream& out_;
    bool realTime_;
};

}  // namespace host::env
