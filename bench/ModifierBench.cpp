// Figures of the three modifiers (border policy, spacing, border resize)
// around a trivial column layout, on a private Xvfb: the time of one layout
// run and the X requests it sends, for N tiled windows.
//
//   ModifierBench [N ...]        (default 10 100 1000)
//
// first: from the configured value, every window new (border windows
// opened); unchanged: the same windows again; moved: every window at a new
// rectangle; hidden: every window's border taken off by a rule; restored:
// the rule dropped again; half gone: half the windows left. Requests go
// through a record of what the server has, as in the manager. Wall time
// includes blocking on a full output buffer (the server's share); cpu is
// the bench's own. Medians of several runs; requests counted on the
// connection.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kestil/Layout/BorderResize.hpp"
#include "Kestil/Layout/NoBorders.hpp"
#include "Kestil/Layout/Spacing.hpp"
#include "Kestil/Requests.hpp"
#include "XBench.hpp"

namespace {

using namespace Kestil::Core;
namespace LM = Kestil::Layout::LayoutModifier;
namespace BR = Kestil::Layout::BorderResize;
namespace NB = Kestil::Layout::NoBorders;
namespace SP = Kestil::Layout::Spacing;
namespace SS = Kestil::StackSet;
using Clock = std::chrono::steady_clock;

using Kestil::Bench::die;

// n equal columns, one pixel off when shifted.
class Columns : public DeclaredLayout<Columns> {
 public:
  static constexpr TypeId layoutId{"Bench", "Columns"};
  explicit Columns(long shift = 0) : shift(shift) {}
  auto fields() const { return std::tie(shift); }
  WindowRects pureLayout(const Rectangle& r, const SS::Stack<Window>& s) const override {
    const auto ws = SS::integrate(s);
    const Dimension w = std::max<Dimension>(1, r.rect_width / Dimension(ws.size()));
    WindowRects out;
    out.reserve(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i)
      out.emplace_back(ws[i], Rectangle{r.rect_x + Position(i * w % r.rect_width), r.rect_y + Position(shift), w,
                                        r.rect_height - Dimension(shift)});
    return out;
  }
  long shift;
};

using Chain = LM::ModifiedLayout<NB::ConfigurableBorder,
                                 LM::ModifiedLayout<SP::Spacing, LM::ModifiedLayout<BR::BorderResize, Columns>>>;

Chain chain(long shift, const std::vector<Window>& alwaysHidden = {}) {
  NB::Ambiguity p;
  p.kind = NB::Ambiguity::OnlyScreenFloat;
  NB::ConfigurableBorder b = NB::configurableBorder(p);
  b.alwaysHidden = alwaysHidden;
  const SP::Border ten = SP::uniformBorder(10);
  return LM::modified(b, LM::modified(SP::spacingRaw(false, ten, true, ten, true),
                                      LM::modified(BR::borderResize(2), Columns(shift))));
}

// The same chain with another inner layout value and the modifiers' state.
Chain reshifted(const Chain& c, long shift) {
  const auto& sp = c.inner();
  const auto& br = sp.inner();
  return Chain(c.modifier(), LM::modified(sp.modifier(), LM::modified(br.modifier(), Columns(shift))));
}

double cpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct Run {
  double micros = 0;
  double cpu = 0;
  unsigned long requests = 0;
};

class Bench {
 public:
  explicit Bench(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) die("cannot open " + display);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    config_ = std::make_shared<XConfig<Layout>>(XConfig<Layout>{
        "", "", "", Layout(nullptr, {}), {}, {}, {"1"}, {}, {}, {}, {}, false, false, {}, {}, 0, 2, 0, 0});
    conf_.displayHandle = d_;
    conf_.rootWindow = DefaultRootWindow(d_);
    conf_.activeConfig = config_;
    conf_.record = std::make_shared<Kestil::Requests::Record>();
  }
  ~Bench() { XCloseDisplay(d_); }

  std::vector<Window> windows(std::size_t n) {
    std::vector<Window> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(XCreateSimpleWindow(d_, conf_.rootWindow, 0, 0, 10, 10, 2, 0, 0));
    XSync(d_, False);
    return out;
  }

  XState state(const std::vector<Window>& ws) {
    XState s{SS::new_<WindowStackSet>(Layout(nullptr, {}), {"1"}, {ScreenDetail{{0, 0, 1024, 768}}}), {}, {}, {}, {},
             0};
    if (!ws.empty()) s.stackSet.mut().current.workspace.stack = SS::Stack<Window>{ws[0], {}, {ws.begin() + 1, ws.end()}};
    return s;
  }

  // One layout run of c over ws; the result's replacement in *next.
  Run run(const Chain& c, const std::vector<Window>& ws, Chain* next = nullptr) {
    XState s = state(ws);
    X x(conf_, s);
    std::optional<SS::Stack<Window>> st = s.stackSet->current.workspace.stack;
    const unsigned long before = NextRequest(d_);
    const double c0 = cpuMicros();
    const auto t0 = Clock::now();
    LayoutResult r = c.runLayout(x, "1", st, {0, 0, 1024, 768});
    const auto t1 = Clock::now();
    const double c1 = cpuMicros();
    const unsigned long sent = NextRequest(d_) - before;
    XSync(d_, False);
    if (next) *next = dynamic_cast<const Chain&>(*r.replacement);
    return {std::chrono::duration<double, std::micro>(t1 - t0).count(), c1 - c0, sent};
  }

  void release(const Chain& c) {
    XState s = state({});
    X x(conf_, s);
    c.handleMessage(x, SomeMessage(LayoutMessages{LayoutMessages::ReleaseResources}));
    XSync(d_, False);
  }

 private:
  Display* d_ = nullptr;
  std::shared_ptr<XConfig<Layout>> config_;
  XConf conf_;
};

Run median(std::vector<Run> rs) {
  std::sort(rs.begin(), rs.end(), [](const Run& a, const Run& b) { return a.micros < b.micros; });
  return rs[rs.size() / 2];
}

void row(const char* what, std::size_t n, const Run& r) {
  std::printf("%-10s %5zu windows %10.1f us (cpu %8.3f us/window) %6lu requests %5.2f per window\n", what, n,
              r.micros, r.cpu / double(n), r.requests, double(r.requests) / double(n));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::size_t> sizes = Kestil::Bench::sizesFrom<std::size_t>(argc, argv, {10, 100, 1000});
  Kestil::Bench::Server server;
  Bench bench(server.display);
  const int repeats = 7;
  for (std::size_t n : sizes) {
    const std::vector<Window> ws = bench.windows(n);
    const std::vector<Window> half(ws.begin(), ws.begin() + std::ptrdiff_t(n / 2));
    std::vector<Run> first, unchanged, moved, hidden, restored, gone;
    for (int k = 0; k < repeats; ++k) {
      Chain a = chain(0), b = chain(0), c = chain(0), d = chain(0), e = chain(0), f = chain(0);
      first.push_back(bench.run(chain(0), ws, &a));
      unchanged.push_back(bench.run(a, ws, &b));
      moved.push_back(bench.run(reshifted(b, 1 + k % 2), ws, &c));
      NB::ConfigurableBorder rule = c.modifier();
      rule.alwaysHidden = ws;
      hidden.push_back(bench.run(Chain(rule, c.inner()), ws, &d));
      rule = d.modifier();
      rule.alwaysHidden.clear();
      restored.push_back(bench.run(Chain(rule, d.inner()), ws, &e));
      gone.push_back(bench.run(e, half, &f));
      bench.release(f);
    }
    row("first", n, median(first));
    row("unchanged", n, median(unchanged));
    row("moved", n, median(moved));
    row("hidden", n, median(hidden));
    row("restored", n, median(restored));
    row("half gone", n, median(gone));
  }
}
