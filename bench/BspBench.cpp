// Figures of the split-tree layout. First the pure parts for 10 to 10000
// leaves: a run's pure part (fitting and rectangles), printing, reading and
// each edit a message makes. Then, on a private Xvfb with the manager's
// connection through xtrace, the layout's share of the requests, replies
// and waits of a switch away and back, of a refresh after one window's
// state changed, and of a message nobody takes, for 10, 100 and 500
// windows, a fifth of them minimised: the test manager's "bsp" setup minus
// its "refresh" setup, whose layout reads nothing. Last the same switch when
// the clients' property changes are not reported, so that no state can be
// kept: what a refresh costs where nothing is known yet (the first one
// after a start).
//
//   BspBench [benchmark options]      BSP_BENCH_X=0 leaves the X part out
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Kestil/Layout/BinarySpacePartition.hpp"
#include "Kestil/Util/Stack.hpp"
#include "support/Commands.hpp"
#include "support/Runner.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"
#include "XBench.hpp"

namespace {

using namespace Kestil::Layout::BinarySpacePartition;
using Kestil::Core::SomeMessage;
using D = Direction2D;

const Rectangle screen{0, 0, 1920, 1080};

std::vector<Window> windowsOf(std::int64_t n) {
  std::vector<Window> ws(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < ws.size(); ++i) ws[i] = 0x400000 + i;
  return ws;
}

// The tree windows opened one by one give: each new window splits the
// focused (newest) leaf, so the focus ends deepest, n - 1 steps down the
// left, and the axes alternate from Vertical at the root.
BinarySpacePartition grown(std::int64_t n) {
  Tree t = Leaf(0);
  for (std::int64_t k = n - 1; k >= 1; --k)
    t = Node(Split{(k - 1) % 2 == 0 ? Axis::Vertical : Axis::Horizontal, Ratio(1, 2)}, t, Leaf(0));
  NodeRef focused{0, Path(static_cast<std::size_t>(n - 1), D::L), {}};
  return planLayout(BinarySpacePartition({}, focused, noRef(), t), false, 0, screen, windowsOf(n)).value;
}

BinarySpacePartition balanced(std::int64_t n) {
  Tree t = renumberLeaves(reorientSplits(balancedShape(n), screen));
  return planLayout(BinarySpacePartition({}, leafNodeRef(n / 2, t), noRef(), t), false, n / 2, screen, windowsOf(n))
      .value;
}

void sizes(benchmark::internal::Benchmark* b) { b->RangeMultiplier(10)->Range(10, 10000)->Complexity(); }

void BM_FirstRun(benchmark::State& st) {
  const auto ws = windowsOf(st.range(0));
  for (auto _ : st) {
    auto fitted = matchLeafCount(emptyBSP(), st.range(0));
    benchmark::DoNotOptimize(planLayout(fitted, true, 0, screen, ws));
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_FirstRun)->Apply(sizes);

void BM_RunOneMore(benchmark::State& st) {
  const auto b = grown(st.range(0) - 1);
  const auto ws = windowsOf(st.range(0));
  for (auto _ : st) {
    auto fitted = matchLeafCount(b, st.range(0));
    benchmark::DoNotOptimize(planLayout(fitted, true, 0, screen, ws));
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_RunOneMore)->Apply(sizes);

void BM_RunSteady(benchmark::State& st) {
  const auto b = grown(st.range(0));
  const auto ws = windowsOf(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(planLayout(matchLeafCount(b, st.range(0)), false, 0, screen, ws));
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_RunSteady)->Apply(sizes);

void BM_Print(benchmark::State& st) {
  const auto b = balanced(st.range(0));
  for (auto _ : st) {
    std::string out;
    b.showsPrec(out, 0);
    benchmark::DoNotOptimize(out);
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_Print)->Apply(sizes);

void BM_Read(benchmark::State& st) {
  std::string text;
  balanced(st.range(0)).showsPrec(text, 0);
  for (auto _ : st) {
    auto r = Kestil::TextForm::readWholeText(text, readBinarySpacePartition);
    if (!r) st.SkipWithError("no reading");
    benchmark::DoNotOptimize(r);
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_Read)->Apply(sizes);

// A message's whole pure answer on the tree of n opened windows, focus on
// the newest: the renumbering, the edit, and the stack following the leaves.
template <class M>
void BM_Message(benchmark::State& st, M m) {
  const auto b = grown(st.range(0));
  const auto ws = windowsOf(st.range(0));
  const auto s = Kestil::Util::Stack::fromIndex(ws, 0);
  const SomeMessage message(m);
  for (auto _ : st) {
    auto out = firstMatchingEdit(renumberLeaves(b), message, screen);
    benchmark::DoNotOptimize(reorderStackByLeaves(s, {}, {}, out));
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK_CAPTURE(BM_Message, ExpandTowards, ExpandTowards(D::R))->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, Rotate, Rotate{})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, Swap, Swap{})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, TreeRotateLeft, TreeRotate{TreeRotate::TreeRotateLeft})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, TreeBalanceShape, TreeBalance{TreeBalance::TreeBalanceShape})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, TreeBalanceRatios, TreeBalance{TreeBalance::TreeBalanceRatios})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, ShiftBackward, SplitShiftDirectional{ShiftDirection::ShiftBackward})->Apply(sizes);
BENCHMARK_CAPTURE(BM_Message, MoveSelectedNode, SelectMoveNode{SelectMoveNode::MoveSelectedNode})->Apply(sizes);

void BM_FocusParentAtRoot(benchmark::State& st) {
  auto b = grown(st.range(0));
  for (auto _ : st) {
    auto r = renumberLeaves(b);
    for (int i = 0; i < 3; ++i) r.getFocusedNode = focusParentRef(r.getFocusedNode, r.getTree);
    benchmark::DoNotOptimize(r);
  }
  st.SetComplexityN(st.range(0));
}
BENCHMARK(BM_FocusParentAtRoot)->Apply(sizes);

// ---- on the server ----

namespace T = Kestil::Test;
using Kestil::Bench::countTrace;
using Kestil::Bench::freeDisplay;
using Kestil::Bench::Traffic;

struct Manager {
  std::string program;
  long report, view, focus, broadcast;  // its command numbers
  long resize = 0;
  std::vector<std::pair<std::string, std::string>> env{};
};

// Per refresh or message, each the mean of some rounds with the bare
// acknowledgement taken off.
struct Figures {
  Traffic switches;  // a switch away and back: two refreshes
  Traffic changed;   // a refresh after one window before the focus changed its state
  Traffic broadcast;  // a message no layout takes, to every workspace
  Traffic resize;    // a resize message with its refresh
};

// The focus is on the oldest window, so every tiled window is before it.
Figures measure(const Manager& m, int n) {
  T::Xvfb x;
  const std::string trace =
      (std::filesystem::temp_directory_path() / ("kestil-bsp-trace-" + std::to_string(getpid()))).string();
  T::RunnerOptions o;
  o.args = {"-n", "-d", x.display(), "-D", freeDisplay(), "-o", trace, "--", T::programPath(m.program)};
  o.env = m.env;
  T::Runner wm("/usr/bin/xtrace", x.display(), o);
  T::XConnection conn(x.display());
  long seq = 0;
  auto sync = [&] {
    T::sendTestCommand(conn, {m.report, ++seq});
    T::waitUntil([&] {
      auto v = conn.longProperty(conn.root(), "_KESTIL_TEST_ACK");
      return v && v->at(0) == seq;
    }, T::Millis(60000));
  };
  T::waitUntil([&] { return conn.longProperty(conn.root(), "_KESTIL_TEST_REFRESHES").has_value(); }, T::Millis(30000));
  Display* d = conn.get();
  std::vector<Window> ws;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const long hidden = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
  auto hide = [&](Window w) {
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&hidden), 1);
  };
  for (int i = 0; i < n; ++i) {
    const Window w = XCreateSimpleWindow(d, conn.root(), 0, 0, 100, 100, 0, 0, 0);
    if (i % 5 == 4) hide(w);
    XMapWindow(d, w);
    ws.push_back(w);
  }
  XFlush(d);
  for (Window w : ws) conn.waitViewable(w, true, T::Millis(60000));
  const long oldest = static_cast<long>(ws.front());
  T::sendTestCommand(conn, {m.focus, oldest});
  sync();
  constexpr int rounds = 5;
  // Between the marks: the rounds of one kind, then a bare acknowledgement.
  std::vector<std::streamoff> marks{Kestil::Bench::traceSize(trace)};
  auto mark = [&] {
    sync();
    marks.push_back(Kestil::Bench::traceSize(trace));
  };
  mark();  // the bare acknowledgement
  for (int i = 0; i < rounds; ++i) {
    T::sendTestCommand(conn, {m.view, 1});
    T::sendTestCommand(conn, {m.view, 0});
  }
  mark();
  for (int i = 0; i < rounds; ++i) {
    // The second window in age comes just before the oldest in screen order.
    if (i % 2 == 0) hide(ws[1]);
    else XDeleteProperty(d, ws[1], state);
    T::sendTestCommand(conn, {m.focus, oldest});
  }
  mark();
  for (int i = 0; i < rounds; ++i) T::sendTestCommand(conn, {m.broadcast});
  mark();
  for (int i = 0; i < rounds && m.resize; ++i) T::sendTestCommand(conn, {m.resize});
  mark();
  wm.stop();
  const Traffic ack = countTrace(trace, marks[0], marks[1]);
  auto per = [&](std::size_t k, long count) { return (countTrace(trace, marks[k], marks[k + 1]) - ack) / count; };
  Figures f{per(1, rounds), per(2, rounds), per(3, rounds), m.resize ? per(4, rounds) : Traffic{}};
  std::filesystem::remove(trace);
  return f;
}

void row(const char* what, int n, const Traffic& bsp, const Traffic& base) {
  std::printf("%-34s %5d %8ld/%5ld/%5ld %8ld/%5ld/%5ld %8ld/%5ld/%5ld\n", what, n, bsp.requests, bsp.replies,
              bsp.roundTrips, base.requests, base.replies, base.roundTrips, bsp.requests - base.requests,
              bsp.replies - base.replies, bsp.roundTrips - base.roundTrips);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (const char* v = std::getenv("BSP_BENCH_X"); v && std::string(v) == "0") return 0;

  std::printf("\nThe X traffic of the split-tree manager and of the columns manager (whose layout reads nothing)\n"
              "per step: the focus on the oldest window, every fifth window minimised.\n");
  std::printf("%-34s %5s %20s %20s %20s\n", "", "N", "bsp req/rep/waits", "columns req/rep/waits",
              "layout's share");
  const Manager columns{"kestil-test-wm", 4, 5, 8, 3, 0, {{"KESTIL_TEST_SETUP", "refresh"}}};
  const Manager bsp{"kestil-test-wm", 4, 5, 8, 10, 32, {{"KESTIL_TEST_SETUP", "bsp"}}};
  Manager unselected = bsp;
  unselected.env.emplace_back("KESTIL_TEST_NO_PROPERTY_EVENTS", "1");
  for (int n : {10, 100, 500}) {
    const Figures b = measure(bsp, n), c = measure(columns, n), u = measure(unselected, n);
    row("a switch away and back", n, b.switches, c.switches);
    row("a refresh after a state change", n, b.changed, c.changed);
    row("a message no layout takes", n, b.broadcast, c.broadcast);
    row("a resize message and its refresh", n, b.resize, Traffic{});
    row("the switch, changes not reported", n, u.switches, c.switches);
    std::fflush(stdout);
  }
}
