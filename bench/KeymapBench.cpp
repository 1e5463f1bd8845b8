// Building the key-action map from N textual bindings of mixed forms (plain
// modifier keys, several modifiers, bracketed names, two-key sequences that
// share a submap). Parsing is linear in the text and the sort n log n, so
// the time per binding should stay nearly flat in N.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "Kestil/Prelude.hpp"
#include "Kestil/Util/EZConfig.hpp"

namespace {

using namespace Kestil::Core;
namespace EZ = Kestil::Util::EZConfig;
namespace P = Kestil::Prelude;

// Distinct descriptions, none the prefix of another: each form has its own
// modifiers, and the sequences all start with a combo no other form binds.
std::vector<EZ::Binding> bindings(std::int64_t n) {
  const auto& regular = P::regularKeys();
  // Several names share a key symbol ("Esc", "Escape"): one name each.
  std::vector<std::string> special;
  std::set<KeySym> seen;
  for (const auto& [name, sym] : P::allSpecialKeys())
    if (seen.insert(sym).second) special.push_back(name);
  std::vector<EZ::Binding> out;
  for (std::int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i / 4);
    std::string d;
    switch (i % 4) {
      case 0: d = "M-" + regular[k % regular.size()].first; break;
      case 1: d = "C-S-" + regular[k % regular.size()].first; break;
      case 2: d = "M1-<" + special[k % special.size()] + ">"; break;
      default: d = "M-C-z " + regular[k % regular.size()].first; break;
    }
    out.emplace_back(d, [](X&) {});
  }
  return out;
}

void BM_mkKeymap(benchmark::State& state) {
  const XConfig<Layout> conf{"", "", "", Layout(nullptr, {}), {}, {}, {"1"}, {}, {}, {}, {}, false, false, {}, {},
                             0x40, 0, 0, 0};
  const auto bs = bindings(state.range(0));
  EZ::mkKeymap(conf, bs);  // the key tables are built once per process, not per map
  std::size_t entries = 0;
  for (auto _ : state) {
    auto keys = EZ::mkKeymap(conf, bs);
    entries = keys.size();
    benchmark::DoNotOptimize(keys);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["per_binding"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_mkKeymap)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
