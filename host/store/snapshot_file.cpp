/*
 * Converts snapshots to JSON text and back, and refuses text that would not give one well-defined
 * snapshot. On the way out, ToJson builds the whole document before WriteSnapshotFile opens its
 * target. On the way in, the bytes are collected up to a size limit, parsed while repeated keys
 * are watched for, and handed to FromJson, which checks the format and version before the
 * contents. Number types and ranges are left to FromTyped, which the database rows pass through as
 * well, so both sources accept the same values.
 */
#include "host/store/snapshot_file.h"

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <climits>
#include <iostream>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/store/printable.h"

namespace host::store {

namespace {

// ToJson writes this and FromJson demands it before it looks at anything else, so changing it
// makes existing files unreadable.
constexpr const char* kFormat = "ddhost-snapshot";

// The JSON value alone does not carry the type, since a uint8 and an int32 look alike; ToJson
// therefore writes the type name beside it. An R4 is widened without loss: 0.1f goes out as
// 0.10000000149011612, which narrows back to the same float.
nlohmann::ordered_json ValueJson(const com::Variant& v) {
    if (v.empty()) return nullptr;
    if (v.isText()) return v.str();
    if (v.isInteger()) return *v.integer();
    return v.type() == com::VarType::R4 ? static_cast<double>(v.r4()) : v.r8();
}

// `where` only feeds the message. A missing key and a failed conversion both end as StoreError, so
// callers need not know the JSON library's exceptions.
template <class T>
T Field(const nlohmann::json& j, const char* key, const std::string& where) {
    if (!j.is_object() || !j.contains(key)) throw StoreError(where + ": '" + key + "' is missing");
    try {
        return j.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        throw StoreError(where + ": '" + key + "' has the wrong type");
    }
}

}  // namespace

nlohmann::ordered_json ToJson(const Snapshot& s) {
    char id[16];
    // Padding to six digits keeps the leading zeros: 0x1A2B is written as 001A2B.
    std::snprintf(id, sizeof id, "%06X", s.device.deviceId);
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    for (const auto& v : s.values) {
        nlohmann::ordered_json x{{"name", v.name}, {"type", v.value.typeName()}, {"value", ValueJson(v.value)}};
        // The key is left out when there is no unit, because unit code 0 is valid and could not
        // otherwise be told from none.
        if (v.unit) x["unit"] = *v.unit;
        x["command"] = v.command;
        values.push_back(std::move(x));
    }
    // The ordered type keeps keys in the order given here, so files of similar snapshots compare
    // well line by line. The snapshot's row id is not written, as it means something only inside
    // one database.
    nlohmann::ordered_json out{{"format", kFormat},
            {"version", kSnapshotFormatVersion},
            {"device", s.device.simulated ? nlohmann::ordered_json{{"manufacturer", s.device.manufacturer}, {"device_type", s.device.deviceType},
                                                                   {"device_id", id}, {"simulated", true}}
                                          : nlohmann::ordered_json{{"manufacturer", s.device.manufacturer}, {"device_type", s.device.deviceType},
                                                                   {"device_id", id}}},
            {"taken", s.taken},
            {"source", s.source},
            {"note", s.note}};
    // Only when set: a whole snapshot's file stays as before.
    if (s.partial) out["partial"] = true;
    out["values"] = std::move(values);
    return out;
}

Snapshot FromJson(const nlohmann::json& j) {
    if (!j.is_object() || j.value("format", "") != kFormat) throw StoreError("not a ddhost snapshot (\"format\" is not \"ddhost-snapshot\")");
    int version = Field<int>(j, "version", "snapshot");
    // Checked before the remaining fields, so a file of a later version is refused for its version
    // and not for some field that changed. With version 1 as the newest, 0 and 2 both fail.
    if (version < 1 || version > kSnapshotFormatVersion)
        throw StoreError("snapshot format version " + std::to_string(version) + " is not one this ddhost reads (1 to " +
                         std::to_string(kSnapshotFormatVersion) + ")");
    Snapshot s;
    const auto& d = j.at("device");
    s.device.manufacturer = Field<int>(d, "manufacturer", "device");
    s.device.deviceType = Field<int>(d, "device_type", "device");
    bool idOnly = false;
    // A bare id parses with manufacturer and type 0, so only the id is taken from the key; the
    // other two come from their own fields above.
    auto key = DeviceKey::Parse(Field<std::string>(d, "device_id", "device"), idOnly);
    if (!key) throw StoreError("device: 'device_id' is not six hexadecimal digits");
    s.device.deviceId = key->deviceId;
    // Data of the simulated device stays marked as such wherever the file goes.
    if (d.contains("simulated")) s.device.simulated = Field<bool>(d, "simulated", "device");
    s.taken = Field<std::string>(j, "taken", "snapshot");
    s.source = j.value("source", "");
    s.note = j.value("note", "");
    // Files from before the mark are whole reads.
    if (j.contains("partial")) s.partial = Field<bool>(j, "partial", "snapshot");
    if (!j.contains("values") || !j.at("values").is_array()) throw StoreError("snapshot: 'values' is not a list");
    // Names must be unique because the database keys values by snapshot and name, and
    // Snapshot::Find stops at the first match.
    std::set<std::string> seen;
    for (const auto& v : j.at("values")) {
        std::string name = Field<std::string>(v, "name", "value");
        std::string where = "value " + Printable(name);
        if (!seen.insert(name).second) throw StoreError(where + ": listed twice");
        std::string type = Field<std::string>(v, "type", where);
        if (!v.contains("value")) throw StoreError(where + ": 'value' is missing");
        const auto& x = v.at("value");
        // At most one of these three is filled, by the kind of JSON value; for "empty" none is,
        // though the 'value' key must still be there.
        std::optional<std::int64_t> i;
        std::optional<double> n;
        std::string text;
        if (type == "string") {
            if (!x.is_string()) throw StoreError(where + ": a string value must be a JSON string");
            text = x.get<std::string>();
        } else if (type != "empty") {
            if (!x.is_number()) throw StoreError(where + ": a " + type + " value must be a JSON number");
            // Read as a signed integer, 18446744073709551615 would turn into -1 and pass for an
            // int32. As a double it stays about 1.8e19, which FromTyped refuses for the integer
            // types.
            if (x.is_number_unsigned() && x.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) n = x.get<double>();
            else if (x.is_number_integer()) i = x.get<std::int64_t>();
            else n = x.get<double>();
        }
        std::optional<int> unit;
        if (v.contains("unit")) {
            const auto& u = v.at("unit");
            // The range is tested in 64 bits before narrowing to int, so 4294967296 is refused and
            // does not become unit 0.
            if (!u.is_number_integer() || u.get<std::int64_t>() < 0 || u.get<std::int64_t>() > 65535)
                throw StoreError(where + ": 'unit' must be a unit code, a whole number 0 to 65535");
            unit = u.get<int>();
        }
        // FromTyped knows the type and the number but not the variable, so its message gets the
        // name added here.
        try {
            s.values.push_back({name, FromTyped(type, i, n, text), v.value("command", ""), unit});
        } catch (const StoreError& e) {
            throw StoreError(where + ": " + e.what());
        }
    }
    return s;
}

void WriteSnapshotFile(const Snapshot& s, const std::string& path) {
    std::string text = ToJson(s).dump(2) + "\n";
    if (path == "-") {
        std::cout << text;
        return;
    }
    std::ofstream f(path, std::ios::binary);
    f << text;
    // Buffered bytes may reach the disk only on closing, so the test after it catches a full disk
    // as well as a failed open.
    f.close();
    if (!f) throw StoreError("cannot write " + path);
}

namespace {

// Where byte `at` of `text` is, as an editor shows it.
std::string Place(const std::string& text, std::size_t at) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser's own message without its prefix ("[json.exception.parse_error.101] parse error at
// line 1, column 2: "), which names a library, not the file.
std::string Fault(const std::string& what) {
    // The first ": " ends the prefix. The second cut removes 35 characters, exactly the length of
    // the phrase tested for.
    auto colon = what.find(": ");
    std::string out = colon == std::string::npos ? what : what.substr(colon + 2);
    if (out.starts_with("syntax error while parsing value - ")) out = out.substr(35);
    return out;
}

}  // namespace

Snapshot ReadSnapshotFile(const std::string& path) {
    std::string text;
    const std::string name = path == "-" ? std::string("stdin") : Printable(path);
    {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (path != "-") {
            file.open(path, std::ios::binary);
            if (!file) throw StoreError("cannot read " + name);
            in = &file;
        }
        char buf[65536];
        // The last block is usually short and makes read() fail, so gcount() decides whether bytes
        // are left: 70000 bytes come as 65536, then 4464, then nothing. The limit is checked per
        // block, so endless input stops soon after passing it.
        while (in->read(buf, sizeof buf) || in->gcount() > 0) {
            text.append(buf, static_cast<std::size_t>(in->gcount()));
            if (text.size() > kSnapshotFileLimit)
                throw StoreError(name + ": larger than " + std::to_string(kSnapshotFileLimit / (1024 * 1024)) +
                                 " MiB, more than any snapshot of a device holds");
        }
    }
    nlohmann::json j;
    // Duplicate keys: the parser would keep the last silently, the file is ambiguous.
    std::vector<std::set<std::string>> keys;
    // The first repeated key only, noted during the parse and reported after it, so a syntax error
    // takes precedence.
    std::string duplicate;
    // The stack holds one key set per open object, so "name" may recur in each entry of 'values'
    // but not twice within one. Returning true keeps the parsed element.
    auto check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start) keys.emplace_back();
        else if (event == nlohmann::json::parse_event_t::object_end) keys.pop_back();
        else if (event == nlohmann::json::parse_event_t::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
                 duplicate.empty())
            duplicate = parsed.get<std::string>();
        return true;
    };
    try {
        j = nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser counts bytes from 1 and Place takes an offset from 0; the test for 0 keeps
        // the unsigned subtraction from wrapping.
        throw StoreError(name + ": " + Place(text, e.byte ? e.byte - 1 : 0) + ": not JSON: " + Printable(Fault(e.what())));
    }
    if (!duplicate.empty()) throw StoreError(name + ": the key \"" + Printable(duplicate) + "\" appears twice in one object");
    try {
        return FromJson(j);
    } catch (const StoreError& e) {
        throw StoreError(name + ": " + e.what());
    }
}

}  // namespace host::store
