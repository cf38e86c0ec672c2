// The script of a scripted method run: dialog answers, the device's response codes, the language.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host::env {

struct Script {
    std::vector<nlohmann::json> answers;
    std::map<int32_t, std::deque<std::uint8_t>> responses;
    std::string language = "en";
    std::string actionVariable;  // optional: the variable whose action runs the method
};

// Both throw std::invalid_argument naming what is wrong (and the file).
Script ParseScript(const nlohmann::json& j);
Script LoadScript(const std::string& path);

}  // namespace host::env
