// Figures of the split-tree layout. First the pure parts for 10 to 10000
// leaves: a run's pure part (fitting and rectangles), printing, reading and
// each edit a message makes. Then, on a private Xvfb with the manager's
// connection through xtrace, the layout's share of the requests, replies
// and round trips of one refresh for 10, 100 and 500 windows, a fifth of
// them minimised: kestil-bsp-wm minus kestil-refresh-wm, whose layout
// reads nothing.
//
//   BspBench [benchmark options]      BSP_BENCH_X=0 leaves the X part out
#include <benchmark/benchmark.h>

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
  long report, view;  // its command numbers
  long focus = 0, resize = 0;
};

// Per refresh: a switch away and back, with the focus on the oldest window
// (every tiled window before it is read), and for the split-tree manager a
// resize message too.
std::pair<Traffic, Traffic> measure(const std::string& program, const Manager& m, int n) {
  T::Xvfb x;
  const std::string trace =
      (std::filesystem::temp_directory_path() / ("kestil-bsp-trace-" + std::to_string(getpid()))).string();
  T::RunnerOptions o;
  o.args = {"-n", "-d", x.display(), "-D", freeDisplay(), "-o", trace, "--", T::programPath(program)};
  T::Runner wm("/usr/bin/xtrace", x.display(), o);
  T::XConnection conn(x.display());
  long seq = 0;
  auto sync = [&] {
    T::sendTestCommand(conn, {m.report, ++seq});
    T::waitUntil([&] {
      auto v = conn.longProperty(conn.root(), "_TEST_ACK");
      return v && v->at(0) == seq;
    }, T::Millis(60000));
  };
  T::waitUntil([&] { return conn.longProperty(conn.root(), "_TEST_REFRESHES").has_value(); }, T::Millis(30000));
  Display* d = conn.get();
  std::vector<Window> ws;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const long hidden = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
  for (int i = 0; i < n; ++i) {
    const Window w = XCreateSimpleWindow(d, conn.root(), 0, 0, 100, 100, 0, 0, 0);
    if (i % 5 == 4)
      XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&hidden), 1);
    XMapWindow(d, w);
    ws.push_back(w);
  }
  XFlush(d);
  for (Window w : ws) conn.waitViewable(w, true, T::Millis(60000));
  if (m.focus) T::sendTestCommand(conn, {m.focus, static_cast<long>(ws.front())});
  sync();
  constexpr int rounds = 5;
  const auto a = Kestil::Bench::traceSize(trace);
  for (int i = 0; i < rounds; ++i) {
    T::sendTestCommand(conn, {m.view, 1});
    T::sendTestCommand(conn, {m.view, 0});
  }
  sync();
  const auto b = Kestil::Bench::traceSize(trace);
  sync();
  const auto c = Kestil::Bench::traceSize(trace);
  for (int i = 0; i < rounds && m.resize; ++i) T::sendTestCommand(conn, {m.resize});
  sync();
  const auto e = Kestil::Bench::traceSize(trace);
  wm.stop();
  const Traffic syncOnly = countTrace(trace, b, c);
  const Traffic switches = (countTrace(trace, a, b) - syncOnly) / (2 * rounds);
  const Traffic resize = m.resize ? (countTrace(trace, c, e) - syncOnly) / rounds : Traffic{};
  std::filesystem::remove(trace);
  return {switches, resize};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (const char* v = std::getenv("BSP_BENCH_X"); v && std::string(v) == "0") return 0;

  std::printf("\nPer refresh (a switch; the focus on the oldest window, every fifth window minimised):\n");
  std::printf("%5s %28s %28s %28s %28s\n", "N", "bsp req/rep/waits", "columns req/rep/waits",
              "layout's share req/rep/waits", "bsp resize msg req/rep/waits");
  for (int n : {10, 100, 500}) {
    const auto [bsp, resize] = measure("kestil-bsp-wm", Manager{20, 21, 22, 14}, n);
    const auto [columns, unused] = measure("kestil-refresh-wm", Manager{4, 5}, n);
    std::printf("%5d %16ld/%5ld/%5ld %16ld/%5ld/%5ld %16ld/%5ld/%5ld %16ld/%5ld/%5ld\n", n, bsp.requests,
                bsp.replies, bsp.roundTrips, columns.requests, columns.replies, columns.roundTrips,
                bsp.requests - columns.requests, bsp.replies - columns.replies, bsp.roundTrips - columns.roundTrips,
                resize.requests, resize.replies, resize.roundTrips);
    std::fflush(stdout);
  }
}
