// The benchmark's yardstick: a manager in plain Xlib that puts every window
// of the current workspace in equal columns (newest first, no borders) and
// does nothing else. It answers the commands of the test manager that the
// benchmark sends: 4 and 9 acknowledge, 5 switches workspace, 8 focuses.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace {

Display* d;
Window root;
int width, height;
std::vector<Window> spaces[4];
int current = 0;

void tile() {
  const auto& ws = spaces[current];
  if (ws.empty()) return;
  const int w = std::max(1, width / int(ws.size()));
  for (std::size_t i = 0; i < ws.size(); ++i) XMoveResizeWindow(d, ws[i], int(i) * w, 0, unsigned(w), unsigned(height));
}

void setCardinal(const char* name, long v) {
  XChangeProperty(d, root, XInternAtom(d, name, False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&v), 1);
}

bool managed(Window w) {
  for (const auto& ws : spaces)
    if (std::find(ws.begin(), ws.end(), w) != ws.end()) return true;
  return false;
}

void view(int to) {
  if (to == current || to < 0 || to >= 4) return;
  for (Window w : spaces[current]) XUnmapWindow(d, w);
  current = to;
  for (Window w : spaces[current]) XMapWindow(d, w);
  tile();
}

}  // namespace

int main() {
  d = XOpenDisplay(nullptr);
  if (!d) return 1;
  root = DefaultRootWindow(d);
  // Windows go while requests about them are on their way.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  width = DisplayWidth(d, DefaultScreen(d));
  height = DisplayHeight(d, DefaultScreen(d));
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  const Atom command = XInternAtom(d, "_KESTIL_TEST_CMD", False);
  setCardinal("_KESTIL_TEST_REFRESHES", 1);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapRequest && !managed(e.xmaprequest.window)) {
      const Window w = e.xmaprequest.window;
      spaces[current].insert(spaces[current].begin(), w);
      XMapWindow(d, w);
      tile();
      XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    } else if (e.type == DestroyNotify) {
      for (auto& ws : spaces) ws.erase(std::remove(ws.begin(), ws.end(), e.xdestroywindow.window), ws.end());
      tile();
    } else if (e.type == ConfigureRequest && !managed(e.xconfigurerequest.window)) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
      XConfigureWindow(d, r.window, unsigned(r.value_mask), &c);
    } else if (e.type == ClientMessage && e.xclient.message_type == command) {
      const long what = e.xclient.data.l[0], arg = e.xclient.data.l[1];
      if (what == 4 || what == 9) setCardinal("_KESTIL_TEST_ACK", arg);
      if (what == 5) view(int(arg));
      if (what == 8) XSetInputFocus(d, Window(arg), RevertToPointerRoot, CurrentTime);
      XFlush(d);
    }
  }
}
