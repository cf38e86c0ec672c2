/*
 * Turns an operator's typed text into a variable's value and gets it to the device or into an
 * offline configuration. FindWriteRoute picks the command, and ParseEdit checks the text without
 * touching the kernel. Write sends what the kernel holds, so the caller must have stored the new
 * value there and kept the old one to pass as previous. Action methods run separately through
 * RunActions, and SentCommand reads their transcripts afterwards.
 */
#include "host/app/edit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "host/app/units.h"
#include "host/app/upload.h"
#include "host/kernel/values.h"

namespace host::app {

namespace {

constexpr std::int32_t kWriteByIndex = 145;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string Num(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

void CheckLimits(const view::VariableInfo& v, double d) {
    if (v.min && d < *v.min) throw std::invalid_argument("the lowest value is " + Num(*v.min));
    if (v.max && d > *v.max) throw std::invalid_argument("the highest value is " + Num(*v.max));
}

}  // namespace

std::optional<WriteRoute> FindWriteRoute(Kernel& k, hart::KernelCommands& commands, std::string_view variable) {
    bool byIndex = false;
    for (std::int32_t n : commands.Numbers()) {
        // Command 145 is set aside until the loop ends, so a command that names the variable in
        // its own request wins wherever 145 stands in the list.
        if (n == kWriteByIndex) {
            byIndex = true;
            continue;
        }
        hart::CommandLayout l = commands.Layout(n);
        if (l.operation != 1) continue;
        for (const auto& f : l.request)
            if (f.kind == hart::Field::Kind::Variable && f.name == variable) return WriteRoute{n, std::nullopt};
    }
    if (byIndex)
        for (const auto& [index, name] : IndexedParameters(k))
            if (name == variable) return WriteRoute{kWriteByIndex, index};
    return std::nullopt;
}

com::Variant ParseEdit(const view::VariableInfo& v, std::string_view typed) {
    std::string text = Trim(typed);
    if (v.isText()) {
        // One pair of enclosing quotes is dropped after trimming, so blanks typed inside the
        // quotes survive; a lone quote character stays as text.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        if (v.typeCode == 11) {
            hart::Bytes b;
            try {
                b = hart::EncodeDate(text);
            } catch (const hart::ValueError& e) {
                throw std::invalid_argument(std::string("not a date YYYY-MM-DD: ") + e.what());
            }
            // The wire takes 29 February of any year; the calendar does not.
            int year = 1900 + b[2];
            // b[2] counts years from 1900: 100 gives 2000, a leap year by the 400 rule, while 0
            // gives 1900, which is none.
            bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            if (b[1] == 2 && b[0] == 29 && !leap) throw std::invalid_argument(std::to_string(year) + " has no 29 February");
            return com::Variant::Str(text);
        }
        if (!IsUtf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
        // The limit counts bytes of UTF-8, so a two-byte letter uses up two places; a size of 0
        // sets no limit.
        if (v.size > 0 && text.size() > static_cast<std::size_t>(v.size))
            throw std::invalid_argument("at most " + std::to_string(v.size) + " characters");
        if (v.typeCode == 8) {
            // Packed text has no lower case: the device keeps "ft-101" as "FT-101", so the value is
            // taken as it will read back, online and offline alike (an offline snapshot holding the
            // lower-case text would differ from every device it is restored into).
            for (char& c : text) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                const auto u = static_cast<unsigned char>(c);
                // After the folding above, the accepted range runs from the blank to the
                // underscore: '{' (0x7B) and the bytes of a non-ASCII letter fall outside it.
                if (u < 0x20 || u > 0x5F) throw std::invalid_argument(std::string("'") + c + "' cannot be sent in packed text");
            }
        }
        return com::Variant::Str(text);
    }
    if (v.isEnumerated()) {
        auto n = ParseValue(text);
        // The first entry that matches by code or by label, ignoring case, decides; an entry
        // without a label can be chosen by its code only.
        for (const auto& [code, label] : v.enums)
            if ((n && n->isInteger() && *n->integer() == code) || (!label.empty() && Lower(label) == Lower(text)))
                return com::Variant::I4(code);
        throw std::invalid_argument("'" + text + "' is none of the choices offered");
    }
    com::Variant n;
    try {
        n = ReadValue(text);
    } catch (const std::invalid_argument& e) {
        std::string why = e.what();
        throw std::invalid_argument("'" + text + "' is not a number" + (why.rfind("expected", 0) == 0 ? "" : ": " + why));
    }
    if (n.isText()) throw std::invalid_argument("'" + text + "' is not a number");
    double d = n.number().value_or(0);
    if (v.isFloat()) {
        // The check is on the value the device gets: after narrowing to a 4-byte float where the
        // variable is one.
        if (v.typeCode == 1 && v.size == 8) {
            CheckLimits(v, d);
            return com::Variant::R8(d);
        }
        constexpr double kMax = std::numeric_limits<float>::max();
        // Written as a negated comparison so that a NaN, which compares false with everything, is
        // refused as well.
        if (!(std::fabs(d) <= kMax))
            throw std::invalid_argument("'" + text + "' is outside the range of a 4-byte float (" + Num(-kMax) + " to " + Num(kMax) + ")");
        float f = static_cast<float>(d);
        // A typed 1e-50 is not zero as a double but narrows to 0, so it is refused rather than
        // silently becoming zero.
        if (f == 0 && d != 0)
            throw std::invalid_argument("'" + text + "' is too small for a 4-byte float (the smallest is " +
                                        Num(std::numeric_limits<float>::denorm_min()) + ")");
        CheckLimits(v, f);
        return com::Variant::R4(f);
    }
    // The width sets the range: with typeCode 2, one byte holds -128 to 127; otherwise two bytes
    // hold 0 to 65535 and four hold 0 to 4294967295. A size outside 1 to 4 is pulled to the nearer
    // end.
    int bytes = std::clamp(v.size, 1, 4);
    std::int64_t lo = v.typeCode == 2 ? -(std::int64_t{1} << (bytes * 8 - 1)) : 0;
    std::int64_t hi = v.typeCode == 2 ? (std::int64_t{1} << (bytes * 8 - 1)) - 1 : (std::int64_t{1} << bytes * 8) - 1;
    const std::string range = "the range of a " + std::to_string(bytes) + "-byte " + (v.typeCode == 2 ? "integer" : "unsigned") +
                              " is " + std::to_string(lo) + " to " + std::to_string(hi);
    // A whole number beyond int32 reads as a double: only the range decides about it.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    // For a four-byte unsigned, 3000000000 passes here and is returned as a double, since the I4
    // below could not hold it. 3000000000.5 contains a point, so it falls through and is refused
    // as not whole.
    if (whole && !n.isInteger()) {
        if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) throw std::invalid_argument("'" + text + "' does not fit: " + range);
        CheckLimits(v, d);
        return com::Variant::R8(d);
    }
    if (!n.isInteger()) throw std::invalid_argument("'" + text + "' is not a whole number");
    std::int64_t i = *n.integer();
    if (i < lo || i > hi) throw std::invalid_argument("'" + text + "' does not fit: " + range);
    CheckLimits(v, static_cast<double>(i));
    return com::Variant::I4(static_cast<std::int32_t>(i));
}

WriteResult Write(Kernel& k, env::DeviceCommands& device, const WriteRoute& route, std::string_view variable,
                  const com::Variant& previous) {
    WriteResult w;
    // Taken before the index is overwritten below, because Send builds its request from the kernel
    // and needs the route's index there. Without an index, restoreIndex does nothing.
    const com::Variant previousIndex = route.index ? k.Value(kIndexVariable) : com::Variant();
    auto restoreIndex = [&] {
        if (route.index) k.SetValue(kIndexVariable, previousIndex);
    };
    if (route.index) k.SetValue(kIndexVariable, com::Variant::I4(*route.index));
    try {
        w.reply = device.Send(route.command);
    } catch (const hart::ValueError& e) {
        // The request could not be built: nothing went out.
        k.SetValue(variable, previous);
        restoreIndex();
        w.message = e.what();
        return w;
    } catch (const std::exception& e) {
        // The request may have reached the device and only the reply got lost: the device holds the
        // new value or the old one, and the host cannot tell which.
        restoreIndex();
        k.MarkUnknown(variable);
        w.unknown = true;
        w.message = e.what();
        return w;
    }
    if (w.reply.statusOnly || w.reply.commError) {
        k.SetValue(variable, previous);
        restoreIndex();
        std::string text = view::English(device.commands().ResponseDescription(route.command, w.reply.responseCode));
        w.message = "command " + std::to_string(route.command) + " answered with " +
                    (w.reply.commError ? "communication error " : "response code ") + std::to_string(w.reply.responseCode) +
                    (text.empty() ? "" : ": " + text);
        return w;
    }
    w.accepted = true;
    return w;
}

std::vector<std::string> SetOffline(Kernel& k, std::string_view variable, const com::Variant& value) {
    KernelUnits units(k);
    units.Set(variable, value);
    std::vector<std::string> out = {std::string(variable)};
    // The edited variable already heads the list, so it is skipped when it turns up among the
    // changes, or it would be named twice.
    for (const auto& [name, before] : units.changed())
        if (name != variable) out.push_back(name);
    return out;
}

std::vector<env::RunResult> RunActions(Kernel& k, env::Operator& op, env::CommandSender& channel,
                                       const std::vector<std::string>& methods, const std::string& variable,
                                       env::RunOptions options) {
    std::vector<env::RunResult> runs;
    options.actionVariable = variable;
    // One method host serves all the runs. The options are moved into it, so actionVariable has to
    // be set before this line.
    env::MethodHost mh(k, op, channel, std::move(options));
    for (const auto& m : methods) {
        runs.push_back(mh.Run(m));
        // The failed run is already in the list, so the caller finds the failure in its last
        // element.
        if (com::Failed(runs.back().hr)) break;
    }
    return runs;
}

// Searches each transcript for both sending operations and stops at the first event whose command
// matches; an empty list of runs gives false.
bool SentCommand(const std::vector<env::RunResult>& runs, std::int32_t command) {
    for (const auto& r : runs)
        for (const char* op : {"Send", "SendCommand"})
            for (const auto& e : env::EventsOf(r.transcript, op))
                if (e.at("command") == command) return true;
    return false;
}

}  // namespace host::app
