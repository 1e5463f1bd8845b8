// Stands in for a running window manager that holds the manager selection
// WM_S<screen>. When it loses the selection it moves and resizes its window
// (events a replacing manager must skip), then destroys it and exits; with
// --keep it keeps the window and waits until killed.
// Output, one line each: "window 0xID" once it owns the selection,
// "cleared" when it has lost it.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "kestil-test-selection-owner: cannot open display\n");
    return 2;
  }
  const int screen = DefaultScreen(d);
  const Atom selection = XInternAtom(d, ("WM_S" + std::to_string(screen)).c_str(), False);
  const Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 10, 10, 0, 0, 0);
  XSetSelectionOwner(d, selection, w, CurrentTime);
  XSync(d, False);
  if (XGetSelectionOwner(d, selection) != w) {
    std::fprintf(stderr, "kestil-test-selection-owner: could not take the selection\n");
    return 2;
  }
  std::printf("window 0x%lx\n", w);
  std::fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != SelectionClear || e.xselectionclear.selection != selection) continue;
    std::printf("cleared\n");
    std::fflush(stdout);
    if (keep) continue;
    XMoveResizeWindow(d, w, 5, 5, 20, 20);
    XMapWindow(d, w);
    XUnmapWindow(d, w);
    XSync(d, False);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return 0;
  }
}
