// Throughput of the decimal real: the operations the totals and printouts run most.
#include <benchmark/benchmark.h>

#include <vector>

#include "values/bcdreal.h"

namespace {

using ferrolin::BcdReal;

// Shop amounts: a few digits, two or three decimals, some negative.
std::vector<BcdReal> amounts(std::size_t n) {
  // Builds the same operands in each run, because the generator starts from a fixed value, so
  // timings of two runs compare like with like.
  std::vector<BcdReal> v;
  // The starting value must not be 0: shifts and exclusive-ors of 0 give 0 again, and every amount
  // would be equal.
  std::uint64_t x = 88172645463325252ULL;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The range is -2000000 to 7999999, so about one amount in five is negative.
    auto units = static_cast<std::int64_t>(x % 10000000) - 2000000;
    // The top four bits choose the scale: an even value gives two decimals, an odd one three.
    // Units of 1234567 thus stand for 12345.67 or 1234.567.
    v.push_back(BcdReal::fromScaled(units, 2 + static_cast<int>(x >> 60) % 2));
  }
  return v;
}

// Full 18-digit operands (the results of earlier divisions).
std::vector<BcdReal> fullDigits(std::size_t n) {
  std::vector<BcdReal> v;
  BcdReal three = BcdReal::fromInt(3), seven = BcdReal::fromInt(7);
  auto a = amounts(n);
  // Odd entries are divided by 3 and even ones by 7; such quotients rarely terminate, which is
  // what fills the digits.
  for (std::size_t i = 0; i < n; ++i) v.push_back(a[i] / (i % 2 ? three : seven));
  return v;
}

constexpr std::size_t kN = 1024;

void BM_Add(benchmark::State& state) {
  // The operands are made before the timed loop, so their cost stays out of the figure.
  auto v = amounts(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    BcdReal r = v[i % kN] + v[(i + 1) % kN];
    // Without this the compiler could drop the unused result together with the operation being
    // timed.
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Add);

void BM_AddFullDigits(benchmark::State& state) {
  auto v = fullDigits(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    // The distance of 7 is odd, so each pair joins a third with a seventh, also where the index
    // wraps at 1024.
    BcdReal r = v[i % kN] + v[(i + 7) % kN];
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddFullDigits);

void BM_Multiply(benchmark::State& state) {
  auto v = amounts(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    BcdReal r = v[i % kN] * v[(i + 1) % kN];
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Multiply);

void BM_MultiplyFullDigits(benchmark::State& state) {
  auto v = fullDigits(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    BcdReal r = v[i % kN] * v[(i + 7) % kN];
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultiplyFullDigits);

void BM_Divide(benchmark::State& state) {
  auto v = amounts(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    const BcdReal& d = v[(i + 1) % kN];
    BcdReal r = v[i % kN] / d;
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Divide);

void BM_Compare(benchmark::State& state) {
  auto v = amounts(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    bool r = v[i % kN] < v[(i + 1) % kN];
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Compare);

void BM_ToPicture(benchmark::State& state) {
  auto v = amounts(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    // The time includes making and releasing the returned string, as it does in BM_ToText.
    std::string s = v[i % kN].toPicture("$#,###.##");
    benchmark::DoNotOptimize(s);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToPicture);

void BM_ToText(benchmark::State& state) {
  auto v = amounts(kN);
  std::size_t i = 0;
  for (auto _ : state) {
    std::string s = v[i % kN].toText(10, 2);
    benchmark::DoNotOptimize(s);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToText);

}  // namespace
