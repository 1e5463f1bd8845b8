// The window set's operations and its text form on sets of 9 workspaces
// holding N windows between them, as the state file stores them.
#include <benchmark/benchmark.h>

#include "Kestil/Core.hpp"
#include "Kestil/StackSet.hpp"

namespace {

using namespace Kestil::StackSet;
using Kestil::Core::Rectangle;
using Kestil::Core::ScreenDetail;
using Kestil::Core::ScreenId;
namespace TF = Kestil::TextForm;

using W = std::uint64_t;
using Set = StackSet<std::string, std::string, W, ScreenId, ScreenDetail>;

const std::vector<std::string> tags = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Two screens, the N windows dealt round the nine workspaces, every tenth
// window floating.
Set makeSet(std::int64_t n) {
  auto s = new_<Set>("Spacing 10 (BSP \"tall\")", tags,
                     {ScreenDetail{Rectangle{0, 0, 1920, 1080}}, ScreenDetail{Rectangle{1920, 0, 1280, 1024}}});
  for (std::int64_t i = 0; i < n; ++i) {
    W w = 0x1200000 + static_cast<W>(i) * 3;
    s = insertUp(w, view(tags[i % 9], std::move(s)));
    if (i % 10 == 0) s.floating[w] = RationalRect{mpq_class(1, 4), mpq_class(-1, 10), mpq_class(1, 2), mpq_class(3, 5)};
  }
  return view("1", std::move(s));
}

// The elements as the state file gives them.
const auto setForm = stackSetForm(Elements{TF::stringForm, TF::stringForm, TF::integerForm<W>,
                                           Kestil::Core::screenIdForm, Kestil::Core::screenDetailForm});

std::string show(const Set& s) {
  std::string out;
  setForm.show(out, 0, s);
  return out;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {10, 100, 1000, 10000}) b->Arg(n);
  b->Complexity(benchmark::oN);
}

void BM_Print(benchmark::State& state) {
  auto s = makeSet(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = show(s);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetComplexityN(state.range(0));
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Print)->Apply(sizes);

void BM_Read(benchmark::State& state) {
  auto s = makeSet(state.range(0));
  auto text = show(s);
  for (auto _ : state) {
    auto r = TF::readWhole(setForm.read(0, text));
    if (!r || !(*r == s)) state.SkipWithError("did not read back");
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Read)->Apply(sizes);

// Each operation gets the set by copy, as the refresh keeps the old set
// beside the new one; the copy is part of the figure.
template <class Op>
void timeOp(benchmark::State& state, Op op) {
  auto s = makeSet(state.range(0));
  for (auto _ : state) {
    auto r = op(s);
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
}

void BM_View(benchmark::State& state) { timeOp(state, [](const Set& s) { return view("7", s); }); }
void BM_GreedyView(benchmark::State& state) { timeOp(state, [](const Set& s) { return greedyView("2", s); }); }
// The first window dealt to "4": on a hidden workspace, last in its stack.
void BM_FocusWindow(benchmark::State& state) {
  timeOp(state, [](const Set& s) { return focusWindow(0x1200000 + 3 * 3, s); });
}
void BM_ShiftWin(benchmark::State& state) {
  timeOp(state, [](const Set& s) { return shiftWin("8", s.current.workspace.stack->focus, s); });
}
void BM_InsertUp(benchmark::State& state) { timeOp(state, [](const Set& s) { return insertUp(1, s); }); }
// The copy alone, for comparison.
void BM_Copy(benchmark::State& state) { timeOp(state, [](const Set& s) { return s; }); }

// The same operations on a set handed over by move, as a refresh does with
// a set it does not keep: the cost of the operation alone.
template <class Op>
void timeMoved(benchmark::State& state, Op op) {
  auto s = makeSet(state.range(0));
  auto windows = allWindows(s);
  std::size_t i = 0;
  for (auto _ : state) {
    s = op(std::move(s), i++, windows);
    benchmark::DoNotOptimize(s);
  }
  state.SetComplexityN(state.range(0));
}

using Ws = std::vector<W>;
void BM_ViewMoved(benchmark::State& state) {
  timeMoved(state, [](Set s, std::size_t i, const Ws&) { return view(tags[i % 9], std::move(s)); });
}
void BM_GreedyViewMoved(benchmark::State& state) {
  timeMoved(state, [](Set s, std::size_t i, const Ws&) { return greedyView(tags[i % 9], std::move(s)); });
}
void BM_FocusWindowMoved(benchmark::State& state) {
  timeMoved(state, [](Set s, std::size_t i, const Ws& ws) { return focusWindow(ws[i * 7919 % ws.size()], std::move(s)); });
}
void BM_ShiftWinMoved(benchmark::State& state) {
  timeMoved(state, [](Set s, std::size_t i, const Ws& ws) { return shiftWin(tags[i % 9], ws.front(), std::move(s)); });
}
// insertUp of a new window, then delete_ of it to keep the set's size.
void BM_InsertUpDeleteMoved(benchmark::State& state) {
  timeMoved(state, [](Set s, std::size_t, const Ws&) { return delete_(1, insertUp(1, std::move(s))); });
}

BENCHMARK(BM_ViewMoved)->Apply(sizes);
BENCHMARK(BM_GreedyViewMoved)->Apply(sizes);
BENCHMARK(BM_FocusWindowMoved)->Apply(sizes);
BENCHMARK(BM_ShiftWinMoved)->Apply(sizes);
BENCHMARK(BM_InsertUpDeleteMoved)->Apply(sizes);

BENCHMARK(BM_View)->Apply(sizes);
BENCHMARK(BM_GreedyView)->Apply(sizes);
BENCHMARK(BM_FocusWindow)->Apply(sizes);
BENCHMARK(BM_ShiftWin)->Apply(sizes);
BENCHMARK(BM_InsertUp)->Apply(sizes);
BENCHMARK(BM_Copy)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
