/*
 * Keeps the window set in step with the monitors the X server reports. rescreen reads the monitor
 * rectangles, drops those nested in or equal to another, and gives windows() a function that pairs
 * the workspaces with what is left, by position in the list. The comparison and the pairing work
 * on values alone and ask the server nothing. The point lookups go by the rectangles stored in the
 * window set, so they follow a monitor change only once a new pairing is in place.
 */
#include "Kestil/Operations/Screens.hpp"

#include "Kestil/Operations/Refresh.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace Kestil::Operations {

using namespace Kestil::Core;

namespace {

// A right or bottom edge. Formed in 64 bits so that neither a negative
// coordinate nor a size reaching past 2^31 wraps around.
std::int64_t farEdge(Position p, Dimension size) { return std::int64_t{p} + std::int64_t{size}; }

}  // namespace

bool containedIn(const Rectangle& in, const Rectangle& out) {
  // Without this, two mirrored monitors of one size would each count as inside the other, and
  // nubScreens would drop both.
  if (in == out) return false;
  if (in.rect_x < out.rect_x || in.rect_y < out.rect_y) return false;
  return farEdge(in.rect_x, in.rect_width) <= farEdge(out.rect_x, out.rect_width) &&
         farEdge(in.rect_y, in.rect_height) <= farEdge(out.rect_y, out.rect_height);
}

std::vector<Rectangle> nubScreens(std::vector<Rectangle> rs) {
  std::vector<Rectangle> kept;
  for (const Rectangle& r : rs) {
    // Tested against the whole input, not against kept, so order does not matter: 800x600 at 0,0
    // listed before 1920x1080 at 0,0 is still dropped.
    const bool inner = std::any_of(rs.begin(), rs.end(), [&](const Rectangle& s) { return containedIn(r, s); });
    if (!inner && std::find(kept.begin(), kept.end(), r) == kept.end()) kept.push_back(r);
  }
  return kept;
}

std::vector<Rectangle> getCleanedScreenInfo(Display* d) {
  std::vector<Rectangle> rs;
  int n = 0;
  if (XineramaScreenInfo* info = XineramaQueryScreens(d, &n)) {
    for (int i = 0; i < n; ++i)
      rs.push_back({info[i].x_org, info[i].y_org, static_cast<unsigned short>(info[i].width),
                    static_cast<unsigned short>(info[i].height)});  // CARD16 on the wire
    XFree(info);
  }
  // Reached when Xinerama gives no list or an empty one. If the root cannot be read either, the
  // answer is empty and the caller has to cope.
  if (rs.empty())
    if (const auto root = Core::readAttributes(d, DefaultRootWindow(d)))
      rs.push_back({root->x, root->y, static_cast<Dimension>(root->width), static_cast<Dimension>(root->height)});
  return nubScreens(std::move(rs));
}

bool pointWithin(Position px, Position py, const Rectangle& r) {
  // With two monitors 1920 wide side by side, x = 1919 is on the left one and x = 1920 only on the
  // right one.
  return r.rect_x <= px && px < farEdge(r.rect_x, r.rect_width) && r.rect_y <= py &&
         py < farEdge(r.rect_y, r.rect_height);
}

std::optional<WindowScreen> pointScreenOf(const WindowStackSet& s, Position px, Position py) {
  if (pointWithin(px, py, s.current.screenDetail.screenRect)) return s.current;
  for (const WindowScreen& sc : s.visible)
    if (pointWithin(px, py, sc.screenDetail.screenRect)) return sc;
  return std::nullopt;
}

std::optional<WindowScreen> pointScreen(X& x, Position px, Position py) {
  return pointScreenOf(x.state().stackSet, px, py);
}

bool sameScreens(const WindowStackSet& ws, const std::vector<Rectangle>& rs) {
  std::vector<Rectangle> shown{ws.current.screenDetail.screenRect};
  for (const WindowScreen& sc : ws.visible) shown.push_back(sc.screenDetail.screenRect);
  if (shown.size() != rs.size()) return false;
  // All four fields take part, so only equal rectangles tie and the sorted lists can be compared
  // item by item.
  const auto key = [](const Rectangle& r) { return std::tuple(r.rect_x, r.rect_y, r.rect_width, r.rect_height); };
  const auto before = [&](const Rectangle& a, const Rectangle& b) { return key(a) < key(b); };
  std::vector<Rectangle> found = rs;
  std::sort(shown.begin(), shown.end(), before);
  std::sort(found.begin(), found.end(), before);
  return shown == found;
}

WindowStackSet pairWithScreens(WindowStackSet ws, const std::vector<Rectangle>& rs,
                               const std::set<std::string>& parking) {
  if (rs.empty()) return ws;
  std::vector<WindowWorkspace> rest;
  rest.reserve(ws.visible.size() + ws.hidden.size());
  for (auto& v : ws.visible) rest.push_back(std::move(v.workspace));
  // Entries of rest below this index were on a screen before; parking does not apply to them.
  const std::size_t wereVisible = rest.size();
  for (auto& h : ws.hidden) rest.push_back(std::move(h));
  ws.current.screen = ScreenId{0};
  ws.current.screenDetail = ScreenDetail{rs[0]};
  ws.visible.clear();
  ws.hidden.clear();
  // In list order: the first that may go to a screen take the screens, the
  // others stay hidden in the order they came.
  for (std::size_t k = 0; k < rest.size(); ++k) {
    const bool parked = k >= wereVisible && parking.count(rest[k].tag);
    // With three rectangles the current workspace has the first, so visible may grow to two; at 2
    // + 1 >= 3 the rest turn hidden.
    if (parked || ws.visible.size() + 1 >= rs.size()) {
      ws.hidden.push_back(std::move(rest[k]));
      continue;
    }
    // The id is also the index into rs; 0 belongs to the current workspace.
    const std::size_t id = ws.visible.size() + 1;
    ws.visible.push_back(WindowScreen{std::move(rest[k]), ScreenId{std::int64_t(id)}, ScreenDetail{rs[id]}});
  }
  return ws;
}

void rescreen(X& x) {
  std::vector<Rectangle> rs = getCleanedScreenInfo(x.conf().displayHandle);
  if (rs.empty()) {
    std::fputs("getCleanedScreenInfo returned []\n", stderr);
    return;
  }
  const std::set<std::string> parking = Core::parkingWorkspaces(x.state());
  windows(x, [&](WindowStackSet ws) { return pairWithScreens(std::move(ws), rs, parking); });
}

}  // namespace Kestil::Operations
