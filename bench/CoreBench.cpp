// The guards around user code on states holding N managed, mapped windows.
// A guard snapshots the whole state before its action, so its cost must not
// grow with the windows; the figures should be flat in N.
#include <benchmark/benchmark.h>

#include "Kestil/Core.hpp"

namespace {

using namespace Kestil::Core;
namespace SS = Kestil::StackSet;

const std::vector<std::string> tags = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Two screens, the N windows dealt round the nine workspaces and all
// mapped, every tenth one floating and every hundredth awaiting an unmap.
XState makeState(std::int64_t n) {
  WindowStackSet s = SS::new_<WindowStackSet>(
      Layout(nullptr, {}), tags,
      {ScreenDetail{Rectangle{0, 0, 1920, 1080}}, ScreenDetail{Rectangle{1920, 0, 1280, 1024}}});
  std::vector<std::vector<Window>> dealt(tags.size());
  std::set<Window> mapped;
  std::map<Window, std::int64_t> pending;
  for (std::int64_t i = 0; i < n; ++i) {
    const Window w = 0x1200000 + static_cast<Window>(i) * 3;
    dealt[static_cast<std::size_t>(i) % tags.size()].push_back(w);
    mapped.insert(w);
    if (i % 10 == 0)
      s.floating[w] = SS::RationalRect{mpq_class(1, 4), mpq_class(1, 10), mpq_class(1, 2), mpq_class(3, 5)};
    if (i % 100 == 0) pending[w] = 1;
  }
  std::size_t k = 0;
  SS::forEachWorkspace(s, [&](WindowWorkspace& w) {
    w.stack = SS::differentiate(dealt[k++]);
    return false;
  });
  std::map<std::string, ExtensionEntry> ext{{"Counter", std::string("Counter 7")}};
  return XState{std::move(s), std::move(mapped), std::move(pending), std::nullopt, std::move(ext), 0};
}

void BM_UserCodeTrivialAction(benchmark::State& st) {
  const XConf conf;
  XState state = makeState(st.range(0));
  X x(conf, state);
  const Action<void> trivial = [](X& x) { benchmark::DoNotOptimize(x.state().numLockMask); };
  for (auto _ : st) benchmark::DoNotOptimize(userCode<void>(x, trivial));
}

BENCHMARK(BM_UserCodeTrivialAction)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
