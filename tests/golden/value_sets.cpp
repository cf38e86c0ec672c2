// Writes deterministic value sets for the golden corpus: for every set, a JSON object that gives
// about half of the variables a value of one of the forms the host accepts (small codes that hit the
// enumerations, integers at every width's edges, decimals, numbers as text, other text, empty).
//   golden_value_sets OUT_DIR COUNT < variable names, one per line
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: golden_value_sets OUT_DIR COUNT < names\n";
        return 2;
    }
    const std::string out = argv[1];
    const int count = std::stoi(argv[2]);
    std::vector<std::string> names;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty()) names.push_back(line.substr(0, line.find(' ')));

    // The engine and the way draws are turned into choices are fixed, so every machine writes the
    // same sets (std::uniform_int_distribution is not portable across libraries; modulo is).
    std::mt19937 rng(0x5EED);
    auto pick = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const std::int64_t edges[] = {0,      1,      -1,         127,        128,        -128,        255,
                                  256,    32767,  32768,      -32768,     65535,      65536,       16777215,
                                  8388608, 2147483647, -2147483647 - 1LL, 4294967295LL};
    const double decimals[] = {0.0, 0.5, -1.5, 2.5, 12.5, 100.0, 6173.0, 1e6, 1e-30, 3.4e38, -3.4e38, 1e39};
    const char* texts[] = {"", "12", "6173", "2.5", "abc", "FT-202", "0x41", " 7", "\xC3\xA4\xC3\xB6"};

    for (int s = 0; s < count; ++s) {
        nlohmann::json set = nlohmann::json::object();
        for (const auto& name : names) {
            if (pick(2)) continue;
            switch (pick(10)) {
                case 0: case 1: case 2: case 3: set[name] = static_cast<int>(pick(13)); break;
                case 4: case 5: set[name] = edges[pick(std::size(edges))]; break;
                case 6: case 7: set[name] = decimals[pick(std::size(decimals))]; break;
                case 8: set[name] = texts[pick(std::size(texts))]; break;
                default: set[name] = nullptr; break;
            }
        }
        char file[32];
        std::snprintf(file, sizeof file, "/set_%04d.json", s);
        std::ofstream(out + file) << set.dump(1) << '\n';
    }
    return 0;
}
