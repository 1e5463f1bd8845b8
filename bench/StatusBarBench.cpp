// The status line's pure work on 9 workspaces holding N windows: the
// workspace section, with no urgent window and with every tenth window
// urgent, the whole line with the default title printers, and the title
// stripping on nested tags up to the length a title is cut to (and beyond,
// to show why it is cut).
#include <benchmark/benchmark.h>

#include "Kestil/Hooks/StatusBar/PP.hpp"
#include "Kestil/Util/WorkspaceCompare.hpp"

namespace {

using namespace Kestil::Core;
using namespace Kestil::Hooks::StatusBar::PP;
namespace SS = Kestil::StackSet;

class L : public LayoutClass {
 public:
  void showsPrec(std::string& out, int) const override { out += "L"; }
  TypeId typeId() const override { return {"Bench", "L"}; }
  LayoutPtr handleMessage(X&, const SomeMessage&) const override { return nullptr; }
  std::string description() const override { return "L"; }
  static Kestil::TextForm::Readings<L> readsPrec(int, Kestil::TextForm::Input) { return {}; }
};

const std::vector<std::string> tags = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Two screens; the windows dealt round the workspaces.
WindowStackSet makeSet(std::int64_t n) {
  auto s = SS::new_<WindowStackSet>(Layout::box(L()), tags,
                                    {ScreenDetail{Rectangle{0, 0, 1920, 1080}}, ScreenDetail{Rectangle{1920, 0, 1280, 1024}}});
  for (std::int64_t i = 0; i < n; ++i)
    s = SS::insertUp(Window(0x1200000 + i * 3), SS::view(tags[static_cast<std::size_t>(i) % 9], std::move(s)));
  return SS::view("1", std::move(s));
}

// Every tenth window when urgent, and as many ids that name no window.
std::vector<Window> urgents(std::int64_t n, bool any) {
  std::vector<Window> u;
  if (!any) return u;
  for (std::int64_t i = 0; i < n; i += 10) {
    u.push_back(Window(0x1200000 + i * 3));
    u.push_back(Window(0x9000000 + i));
  }
  return u;
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int urgent : {0, 1})
    for (int n : {10, 100, 1000, 10000}) b->Args({n, urgent});
  b->ArgNames({"N", "urgent"});
  b->Complexity(benchmark::oN);
}

const WorkspaceSort sort = Kestil::Util::WorkspaceCompare::sortByIndex(tags);

void BM_PprWindowSet(benchmark::State& state) {
  const auto s = makeSet(state.range(0));
  const auto u = urgents(state.range(0), state.range(1) != 0);
  PP pp = defaultPrinterRecord;
  pp.urgentWsFormat = [](const std::string& t) { return vexbarColor("#ff0000", "", t); };
  for (auto _ : state) benchmark::DoNotOptimize(pprWindowSet(sort, u, pp, s));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PprWindowSet)->Apply(sizes);

// What a rendering does besides the server's title lookup.
void BM_StatusLine(benchmark::State& state) {
  const auto s = makeSet(state.range(0));
  const auto u = urgents(state.range(0), state.range(1) != 0);
  const PP& pp = defaultPrinterRecord;
  const std::string title = "<fc=#ff0000>Mozilla</fc> ^ caf\xc3\xa9 \xe2\x80\x94 " + std::string(120, 'x');
  for (auto _ : state) {
    const std::string t(takeCharacters(toValidUtf8(title), titleLimit));
    benchmark::DoNotOptimize(joinNonEmpty(
        pp.sectionSeparator, pp.sectionOrder({pprWindowSet(sort, u, pp, s),
                                             pp.layoutFormat(s.current.workspace.layout.description()),
                                             pp.titleFormat(pp.titleSanitizer(t))})));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StatusLine)->Apply(sizes);

// "<<<...fc=>fc=>..." of the given length: one pass per level.
std::string nested(std::int64_t length) {
  const auto depth = static_cast<std::size_t>(length / 5);
  std::string t(depth, '<');
  for (std::size_t i = 0; i < depth; ++i) t += "fc=>";
  return t;
}

void BM_VexbarStripNested(benchmark::State& state) {
  const std::string t = nested(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vexbarStrip(t));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_VexbarStripNested)->Arg(256)->Arg(1024)->Arg(titleLimit)->Arg(4 * titleLimit)->Complexity(benchmark::oNSquared);

}  // namespace

BENCHMARK_MAIN();
