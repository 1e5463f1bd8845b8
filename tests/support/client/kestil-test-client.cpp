// The test suite's own X client: one top-level window whose properties the
// command line sets, and a log of what the window manager does to it.
//
// Options:
//   --class NAME           WM_CLASS class (default "KestilTestClient")
//   --instance NAME        WM_CLASS instance (default "kestil-test-client")
//   --title TEXT           WM_NAME (default "kestil-test-client")
//   --geometry WxH[+X+Y]   initial size and position (default 200x100+0+0)
//   --border N             border width asked for at creation (default 0)
//   --fixed                size hints min = max = the initial size
//   --min WxH  --max WxH  --inc WxH  --base WxH
//   --aspect N/D:N/D       min and max aspect
//   --position             USPosition in the size hints
//   --transient-for ID     WM_TRANSIENT_FOR
//   --input 0|1            WM_HINTS with the input flag (absent otherwise)
//   --protocols LIST       WM_PROTOCOLS, comma list of delete, take-focus;
//                          "none" for no property (default "delete")
//   --override-redirect    an override-redirect window
//   --no-map               create but do not map (the "map" command maps)
//   --buttons              select the pointer's button presses and releases
//   --prop NAME=TYPE:V,... a property before the map; TYPE is ATOM (values
//                          are atom names), CARDINAL, WINDOW (numbers) or
//                          STRING / UTF8_STRING (the rest of the text)
// Output, one line each, flushed at once:
//   window 0xID                          first, once the window exists
//   configure X Y W H BORDER SYNTHETIC   each ConfigureNotify (0 or 1)
//   client TYPE L0 L1 L2 L3 L4           each ClientMessage; for WM_PROTOCOLS
//                                        L0 is the protocol's atom name
//   map / unmap                          MapNotify / UnmapNotify
//   press N / release N                  ButtonPress / ButtonRelease (--buttons)
//   focus-in / focus-out                 FocusIn / FocusOut (normal mode)
//   delete                               WM_DELETE_WINDOW, then it exits 0
//   ok N                                 after the Nth stdin command
// Commands on standard input, one a line:
//   title TEXT | configure X Y W H | border N | map | unmap | destroy | exit
//   names wm|net N TEXT           a burst of titles TEXT-1 .. TEXT-N, then TEXT,
//                                 each WM_NAME and _NET_WM_NAME as two requests,
//                                 the one named first
//   withdraw                      ICCCM withdrawal (unmap and synthetic UnmapNotify)
//   reparent                      into a new unmapped window of its own, as
//                                 a client that embeds it does
//   prop NAME=TYPE:V,... | delprop NAME
//   message TYPE V0 V1 V2 V3 V4   a client message about the window to the
//                                 root (EWMH style); atom names allowed
//   focus                         XSetInputFocus on the window
//   batch A; B; ...               the commands sent together, one request
//                                 after the other
//   grab-keyboard / ungrab-keyboard   hold / release an active keyboard grab
//                                 (on the root); "grabbed N" gives the status
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

Display* dpy;
::Window win;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "kestil-test-client: %s\n", text.c_str());
  std::exit(2);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool parseSize(const std::string& s, int& w, int& h) { return std::sscanf(s.c_str(), "%dx%d", &w, &h) == 2; }

long number(const std::string& s) {
  char* end;
  long v = std::strtol(s.c_str(), &end, 0);
  if (end == s.c_str() || *end) return XInternAtom(dpy, s.c_str(), False);  // an atom name
  return v;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

void setProperty(const std::string& spec) {
  auto eq = spec.find('='), colon = spec.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || colon == std::string::npos) die("bad property: " + spec);
  std::string name = spec.substr(0, eq), type = spec.substr(eq + 1, colon - eq - 1),
              values = spec.substr(colon + 1);
  Atom prop = XInternAtom(dpy, name.c_str(), False), typeAtom = XInternAtom(dpy, type.c_str(), False);
  if (type == "STRING" || type == "UTF8_STRING") {
    XChangeProperty(dpy, win, prop, typeAtom, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), values.size());
    return;
  }
  std::vector<long> items;
  for (const auto& v : split(values, ','))
    if (!v.empty())
      items.push_back(type == "ATOM" ? XInternAtom(dpy, v.c_str(), False)
                                     : std::strtol(v.c_str(), nullptr, 0));
  XChangeProperty(dpy, win, prop, typeAtom, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), items.size());
}

std::string atomName(Atom a) {
  if (!a) return "0";
  char* n = XGetAtomName(dpy, a);
  std::string s = n ? n : "?";
  if (n) XFree(n);
  return s;
}

// One command of a line, its requests not yet flushed.
void perform(const std::string& line, int seq) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in >> std::ws, rest);
  if (cmd == "title") {
    XStoreName(dpy, win, rest.c_str());
  } else if (cmd == "names") {
    std::istringstream words(rest);
    std::string first, text;
    int n = 0;
    words >> first >> n >> text;
    const Atom net = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    for (int i = 1; i <= n + 1; ++i) {
      const std::string t = i <= n ? text + "-" + std::to_string(i) : text;
      const auto netName = [&] {
        XChangeProperty(dpy, win, net, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(t.data()),
                        int(t.size()));
      };
      if (first == "net") netName();
      XStoreName(dpy, win, t.c_str());
      if (first != "net") netName();
    }
  } else if (cmd == "configure") {
    int x, y, w, h;
    if (std::sscanf(rest.c_str(), "%d %d %d %d", &x, &y, &w, &h) == 4)
      XMoveResizeWindow(dpy, win, x, y, w, h);
  } else if (cmd == "border") {
    XSetWindowBorderWidth(dpy, win, std::atoi(rest.c_str()));
  } else if (cmd == "map") {
    XMapWindow(dpy, win);
  } else if (cmd == "withdraw") {
    XWithdrawWindow(dpy, win, DefaultScreen(dpy));
  } else if (cmd == "reparent") {
    const ::Window frame = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 300, 0, 0, 0);
    XReparentWindow(dpy, win, frame, 0, 0);
  } else if (cmd == "unmap") {
    XUnmapWindow(dpy, win);
  } else if (cmd == "destroy") {
    XDestroyWindow(dpy, win);
    XSync(dpy, False);
    say("ok " + std::to_string(seq));
    std::exit(0);
  } else if (cmd == "exit") {
    say("ok " + std::to_string(seq));
    std::exit(0);
  } else if (cmd == "prop") {
    setProperty(rest);
  } else if (cmd == "delprop") {
    XDeleteProperty(dpy, win, XInternAtom(dpy, rest.c_str(), False));
  } else if (cmd == "focus") {
    XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
  } else if (cmd == "grab-keyboard") {
    say("grabbed " + std::to_string(XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync,
                                                  GrabModeAsync, CurrentTime)));
  } else if (cmd == "ungrab-keyboard") {
    XUngrabKeyboard(dpy, CurrentTime);
  } else if (cmd == "message") {
    auto words = split(rest, ' ');
    if (words.empty()) die("message without type");
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, words[0].c_str(), False);
    e.xclient.format = 32;
    for (size_t i = 1; i < words.size() && i <= 5; ++i) e.xclient.data.l[i - 1] = number(words[i]);
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    die("unknown command: " + line);
  }
}

void runCommand(const std::string& line, int seq) {
  const std::string batch = "batch ";
  if (line.rfind(batch, 0) == 0) {
    for (const auto& part : split(line.substr(batch.size()), ';')) {
      const auto start = part.find_first_not_of(' ');
      if (start != std::string::npos) perform(part.substr(start), seq);
    }
  } else {
    perform(line, seq);
  }
  XSync(dpy, False);
  say("ok " + std::to_string(seq));
}

}  // namespace

int main(int argc, char** argv) {
  std::string klass = "KestilTestClient", instance = "kestil-test-client", title = "kestil-test-client";
  std::string protocols = "delete";
  int x = 0, y = 0, w = 200, h = 100, border = 0, input = -1;
  bool fixed = false, override = false, map = true, usPosition = false, buttons = false;
  long transientFor = 0;
  XSizeHints hints{};
  std::vector<std::string> props;

  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) die(std::string("missing value after ") + argv[i]);
    return argv[++i];
  };
  // A size option: the hint's flag and its two fields.
  auto size = [&](int& i, long flag, int& width, int& height) {
    auto v = value(i);
    if (!parseSize(v, width, height)) die("bad size: " + v);
    hints.flags |= flag;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--class") {
      klass = value(i);
    } else if (a == "--instance") {
      instance = value(i);
    } else if (a == "--title") {
      title = value(i);
    } else if (a == "--geometry") {
      auto g = value(i);
      if (std::sscanf(g.c_str(), "%dx%d%d%d", &w, &h, &x, &y) < 2) die("bad geometry: " + g);
    } else if (a == "--border") {
      border = std::atoi(value(i).c_str());
    } else if (a == "--fixed") {
      fixed = true;
    } else if (a == "--min") {
      size(i, PMinSize, hints.min_width, hints.min_height);
    } else if (a == "--max") {
      size(i, PMaxSize, hints.max_width, hints.max_height);
    } else if (a == "--inc") {
      size(i, PResizeInc, hints.width_inc, hints.height_inc);
    } else if (a == "--base") {
      size(i, PBaseSize, hints.base_width, hints.base_height);
    } else if (a == "--aspect") {
      auto v = value(i);
      if (std::sscanf(v.c_str(), "%d/%d:%d/%d", &hints.min_aspect.x, &hints.min_aspect.y, &hints.max_aspect.x,
                      &hints.max_aspect.y) != 4)
        die("bad aspect: " + v);
      hints.flags |= PAspect;
    } else if (a == "--position") {
      usPosition = true;
    } else if (a == "--transient-for") {
      transientFor = std::strtol(value(i).c_str(), nullptr, 0);
    } else if (a == "--input") {
      input = std::atoi(value(i).c_str());
    } else if (a == "--protocols") {
      protocols = value(i);
    } else if (a == "--override-redirect") {
      override = true;
    } else if (a == "--no-map") {
      map = false;
    } else if (a == "--buttons") {
      buttons = true;
    } else if (a == "--prop") {
      props.push_back(value(i));
    } else {
      die("bad option: " + a);
    }
  }

  dpy = XOpenDisplay(nullptr);
  if (!dpy) die("cannot open display");
  XSetWindowAttributes attrs{};
  attrs.override_redirect = override;
  attrs.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
  attrs.event_mask = StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                     (buttons ? ButtonPressMask | ButtonReleaseMask : 0);
  win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, w, h, border, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
  XStoreName(dpy, win, title.c_str());
  XClassHint classHint{instance.data(), klass.data()};
  XSetClassHint(dpy, win, &classHint);
  if (fixed) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
  }
  if (usPosition) hints.flags |= USPosition;
  if (hints.flags) XSetWMNormalHints(dpy, win, &hints);
  if (input >= 0) {
    XWMHints wmHints{};
    wmHints.flags = InputHint;
    wmHints.input = input;
    XSetWMHints(dpy, win, &wmHints);
  }
  if (transientFor) XSetTransientForHint(dpy, win, transientFor);
  Atom wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  if (protocols != "none") {
    std::vector<Atom> list;
    for (const auto& p : split(protocols, ',')) {
      if (p == "delete")
        list.push_back(wmDelete);
      else if (p == "take-focus")
        list.push_back(XInternAtom(dpy, "WM_TAKE_FOCUS", False));
      else if (!p.empty())
        die("unknown protocol: " + p);
    }
    XSetWMProtocols(dpy, win, list.data(), list.size());
  }
  for (const auto& p : props) setProperty(p);
  if (map) XMapWindow(dpy, win);
  XSync(dpy, False);
  char id[32];
  std::snprintf(id, sizeof id, "window 0x%lx", win);
  say(id);

  int seq = 0;
  std::string pending;
  bool stdinOpen = true;
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      switch (e.type) {
        case ConfigureNotify: {
          const auto& c = e.xconfigure;
          if (c.window != win) break;
          char line[128];
          std::snprintf(line, sizeof line, "configure %d %d %d %d %d %d", c.x, c.y, c.width, c.height,
                        c.border_width, c.send_event ? 1 : 0);
          say(line);
          break;
        }
        case ClientMessage: {
          const auto& c = e.xclient;
          std::string line = "client " + atomName(c.message_type);
          for (int i = 0; i < 5; ++i)
            line += " " + (i == 0 && c.message_type == wmProtocols ? atomName(c.data.l[0])
                                                                   : std::to_string(c.data.l[i]));
          say(line);
          if (c.message_type == wmProtocols && static_cast<Atom>(c.data.l[0]) == wmDelete) {
            say("delete");
            return 0;
          }
          break;
        }
        case MapNotify:
          if (e.xmap.window == win) say("map");
          break;
        case UnmapNotify:
          if (e.xunmap.window == win) say("unmap");
          break;
        case ButtonPress:
        case ButtonRelease:
          say((e.type == ButtonPress ? "press " : "release ") + std::to_string(e.xbutton.button));
          break;
        case FocusIn:
          if (e.xfocus.mode == NotifyNormal) say("focus-in");
          break;
        case FocusOut:
          if (e.xfocus.mode == NotifyNormal) say("focus-out");
          break;
        case DestroyNotify:
          if (e.xdestroywindow.window == win) return 0;
          break;
        default:
          break;
      }
    }
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) {
      char buf[1024];
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) {
        stdinOpen = false;
      } else {
        pending.append(buf, n);
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          if (!line.empty()) runCommand(line, ++seq);
        }
      }
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
  }
}
