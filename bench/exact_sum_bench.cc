// The cost of an exact total per line, beside the double addition it replaced: adding the
// values of a run's lines (amounts as payroll posts them) to a total of each kind, and reading
// an exact total once (its nearest double, and its text rounded to cents).
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/exact_sum.h"
#include "base/number_text.h"

namespace {

// Line values as a run posts them: whole amounts, cents, thirds and rates of long fractions.
std::vector<double> line_values() {
    std::mt19937_64 random(19);
    std::uniform_int_distribution<std::int64_t> whole(1, 300'000'000);
    std::vector<double> values;
    for (int i = 0; i < 4096; ++i) {
        const double base = static_cast<double>(whole(random));
        values.push_back(i % 3 == 0 ? base / 100.0 : i % 3 == 1 ? base / 3.0 : base * 0.0048);
    }
    return values;
}

void BM_DoubleAdd(benchmark::State& state) {
    const std::vector<double> values = line_values();
    for (auto _ : state) {
        double total = 0.0;
        for (double v : values) total += v;
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_DoubleAdd);

void BM_ExactAdd(benchmark::State& state) {
    const std::vector<double> values = line_values();
    trelm::base::ExactSum total;
    for (auto _ : state) {
        for (double v : values) total.add(v);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_ExactAdd);

void BM_ExactRead(benchmark::State& state) {
    trelm::base::ExactSum total;
    for (double v : line_values()) total.add(v);
    for (auto _ : state) {
        benchmark::DoNotOptimize(total.value());
        benchmark::DoNotOptimize(trelm::base::money_text(total, 2));
    }
}
BENCHMARK(BM_ExactRead);

} // namespace

BENCHMARK_MAIN();
