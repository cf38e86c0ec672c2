// Name lookup through the data model's index against a comparison chain in declaration order (the
// simplest correct dispatch), over every name of each kind, in the same run; the ratio is printed
// at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/commands/commands.h"
#include "src/framework/names.h"
#include "src/methods/methods.h"
#include "src/ui/arrays.h"
#include "src/ui/collections.h"
#include "src/ui/menus.h"
#include "src/ui/relations.h"
#include "src/variables/variables.h"

namespace {

using Names = std::span<const std::string_view>;

struct Kind {
    const char* name;
    Names (*names)();
};
const Kind kKinds[] = {
    {"variables", &ddc::variables::Names},  {"commands", &ddc::commands::Names},
    {"menus", &ddc::menus::Names},          {"methods", &ddc::methods::Names},
    {"refresh", &ddc::relations::RefreshNames}, {"units", &ddc::relations::UnitNames},
    {"arrays", &ddc::arrays::Names},        {"collections", &ddc::collections::Names},
};

// The requests: every name of the kind, as copies (a host passes its own strings).
struct Requests {
    std::vector<std::string> text;
    std::vector<std::pair<std::size_t, std::string_view>> byKind;  // (kind, name)
};
Requests MakeRequests(int kind) {
    Requests r;
    for (std::size_t k = 0; k < std::size(kKinds); ++k)
        if (kind < 0 || static_cast<std::size_t>(kind) == k)
            for (auto n : kKinds[k].names()) r.text.emplace_back(n);
    std::size_t i = 0;
    for (std::size_t k = 0; k < std::size(kKinds); ++k)
        if (kind < 0 || static_cast<std::size_t>(kind) == k)
            for (std::size_t j = 0; j < kKinds[k].names().size(); ++j, ++i) r.byKind.emplace_back(k, r.text[i]);
    return r;
}

__attribute__((noinline)) std::optional<std::size_t> Chain(Names names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

void BM_Index(benchmark::State& state) {
    std::vector<ddc::NameIndex> indexes;
    for (const auto& k : kKinds) indexes.emplace_back(k.names());
    Requests r = MakeRequests(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (auto& [k, name] : r.byKind) benchmark::DoNotOptimize(indexes[k].Find(name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.byKind.size()));
}

void BM_Chain(benchmark::State& state) {
    Requests r = MakeRequests(static_cast<int>(state.range(0)));
    for (auto _ : state)
        for (auto& [k, name] : r.byKind) benchmark::DoNotOptimize(Chain(kKinds[k].names(), name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.byKind.size()));
}

void Args(benchmark::internal::Benchmark* b) {
    for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k) b->Arg(k);
    b->Arg(-1);  // every name of every kind
}
BENCHMARK(BM_Index)->Apply(Args);
BENCHMARK(BM_Chain)->Apply(Args);

// Prints chain time / index time per kind after the usual table (CPU time: the machines these run
// on are shared, and wall time then measures the neighbours).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            auto slash = name.find('/');
            times_[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-12s %8s %14s %14s %10s\n", "kind", "names", "index ns/name", "chain ns/name", "ratio");
        for (auto& [arg, t] : times_) {
            if (!t.count("BM_Index") || !t.count("BM_Chain")) continue;
            int k = std::stoi(arg);
            std::size_t n = MakeRequests(k).byKind.size();
            const char* label = k < 0 ? "all" : kKinds[k].name;
            std::printf("%-12s %8zu %14.2f %14.2f %9.1fx\n", label, n, t["BM_Index"] / static_cast<double>(n),
                        t["BM_Chain"] / static_cast<double>(n), t["BM_Chain"] / t["BM_Index"]);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
