// Tags, property queries, window names and helper windows against a real
// server, from an action context of the test's own (no manager running).
#include <gtest/gtest.h>

#include "Kestil/Actions/DynamicWorkspaces.hpp"
#include "Kestil/Actions/TagWindows.hpp"
#include "Kestil/Hooks/ManageHelpers.hpp"
#include "Kestil/Operations.hpp"
#include "Kestil/Util/Font.hpp"
#include "Kestil/Util/NamedWindows.hpp"
#include "Kestil/Util/XUtils.hpp"
#include "support/Context.hpp"
#include "support/FullLayout.hpp"
#include "support/Sets.hpp"
#include "support/Wait.hpp"
#include "support/Xvfb.hpp"

// Xlib after the rest: its macros clash with GoogleTest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>

namespace {

using namespace Kestil::Core;
using namespace Kestil::Test;
using namespace std::chrono_literals;
namespace Tags = Kestil::Actions::TagWindows;
namespace Helpers = Kestil::Hooks::ManageHelpers;
using Kestil::Util::NamedWindows::getName;
using Kestil::Util::NamedWindows::NW;

// What raw() reads back from the server. The defaulted comparison lets one EXPECT_EQ check type,
// format and content together. The bytes are filled for format 8 only, so two format 32 properties
// of the same type compare equal whatever their items are.
struct RawProperty {
  Atom type = 0;
  int format = 0;
  std::string bytes;
  bool operator==(const RawProperty&) const = default;
};

class WindowUtilsX : public ::testing::Test {
 protected:
  WindowUtilsX() : xvfb(XvfbOptions{800, 600}), conn(xvfb.display()) {}

  // The program converts texts in the user's locale; a UTF-8 one here.
  void SetUp() override {
    // Has to come before any name is converted, since text conversion in Xlib follows the process
    // locale. A missing locale ends the test here, not in a puzzling title mismatch later.
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    auto c = followingConfig(Layout(nullptr, {}), {}, 1);
    c.terminalCommand = "xterm";
    c.clientEventMask = 0;
    wireContext(conf, conn, std::make_shared<XConfig<Layout>>(std::move(c)));
  }

  // The locale belongs to the whole process, so it would otherwise leak into tests that run
  // afterwards in the same binary.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  Display* d() { return conn.get(); }
  Atom atom(const char* name) { return XInternAtom(d(), name, False); }

  // Makes a small unmapped child of the root. The XSync makes the server handle the creation
  // before the id is handed to the code under test.
  Window window() {
    const Window w = XCreateSimpleWindow(d(), conn.root(), 0, 0, 10, 10, 0, 0, 0);
    XSync(d(), False);
    return w;
  }

  // The item count is in units of the format, not in bytes. For format 32 Xlib reads an array of
  // long, even where a long has 64 bits, which is why putAtoms takes longs and not 32-bit
  // integers. Replace mode drops whatever an earlier call left.
  void put(Window w, const char* name, Atom type, int format, const void* data, int items) {
    XChangeProperty(d(), w, atom(name), type, format, PropModeReplace, static_cast<const unsigned char*>(data),
                    items);
    XSync(d(), False);
  }
  // Passes the size explicitly, so zero bytes inside the text reach the property and an empty text
  // makes a property of length zero.
  void putText(Window w, const char* name, const std::string& text, Atom type = XA_STRING) {
    put(w, name, type, 8, text.data(), static_cast<int>(text.size()));
  }
  void putAtoms(Window w, const char* name, const std::vector<long>& atoms) {
    put(w, name, XA_ATOM, 32, atoms.data(), static_cast<int>(atoms.size()));
  }

  // Gives nullopt when the request fails and also when the window has no such property, which the
  // server reports as type None. A property that exists but is empty gives a value with empty
  // bytes, so tests can tell the two apart.
  std::optional<RawProperty> raw(Window w, const char* name) {
    XSync(d(), False);
    ::Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d(), w, atom(name), 0, 1 << 20, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success)
      return std::nullopt;
    std::optional<RawProperty> r;
    if (type != None) r = RawProperty{type, format, format == 8 ? std::string(reinterpret_cast<char*>(data), items) : ""};
    // Xlib allocates a buffer even for a property of length zero, so the pointer decides about
    // freeing, not the item count.
    if (data) XFree(data);
    return r;
  }

  // The order of these members matters: the connection opens the server's display, so the server
  // must be built before it and destroyed after it.
  Xvfb xvfb;
  XConnection conn;
  XConf conf;
  XState state{screens({{0, 0, 800, 600}}), {}, {}, {}, {}, 0};
  X x{conf, state};
};

using Strings = std::vector<std::string>;

// Order and duplicates survive the split: "  a\tb  a " gives a, b, a. The no-break space literals
// are broken into pieces because a hex escape would otherwise swallow the a or b after it as
// further digits.
TEST_F(WindowUtilsX, TagsAreTheWordsOfTheProperty) {
  struct Case {
    std::string text;
    Strings tags;
  } cases[] = {
      {"  a\tb  a ", {"a", "b", "a"}},
      {std::string("x y\0z", 5), {"x", "y", "z"}},  // two texts, joined
      {"", {}},
      {"\n\v\f\r", {}},
      {"\xa0" "a\xa0" "b", {"a", "b"}},  // no-break space in Latin-1 STRING
      {"A a", {"A", "a"}},
  };
  // One window serves every case, because each write replaces the whole property.
  const Window w = window();
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    putText(w, "_KESTIL_TAGS", c.text);
    EXPECT_EQ(Tags::getTags(x, w), c.tags);
  }
}

TEST_F(WindowUtilsX, UnreadableTagsAreNoTags) {
  const Window w = window();
  EXPECT_EQ(Tags::getTags(x, w), Strings{}) << "no property";
  putAtoms(w, "_KESTIL_TAGS", {static_cast<long>(XA_STRING)});
  EXPECT_EQ(Tags::getTags(x, w), Strings{}) << "ATOM, format 32";
  // An id that was valid once and now makes the server answer BadWindow. The call must give an
  // empty list, and the process must survive the error, which Xlib's default handler would not
  // allow.
  const Window gone = window();
  XDestroyWindow(d(), gone);
  XSync(d(), False);
  EXPECT_EQ(Tags::getTags(x, gone), Strings{});
}

// The property is written back even when nothing matches: removing q from "b  c" still leaves "b
// c", with one space. Every occurrence goes, so "a b a" without a is "b", and case counts.
// Removing the last tag, or a tag from a window without the property, leaves an empty STRING
// property, not a missing one.
TEST_F(WindowUtilsX, DelTagRewritesThePropertyWhole) {
  struct Case {
    std::optional<std::string> before;  // absent: no property
    std::string tag, after;
  } cases[] = {
      {"a b a", "a", "b"},
      {"b  c", "c", "b"},
      {"b  c", "q", "b c"},
      {"a", "A", "a"},
      {std::nullopt, "a", ""},
      {"  a  ", "a", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("(none)") + " - " + c.tag);
    // A new window for each case, so that the case without a property does not see what the
    // previous one wrote.
    const Window w = window();
    if (c.before) putText(w, "_KESTIL_TAGS", *c.before);
    Tags::delTag(x, c.tag, w);
    EXPECT_EQ(raw(w, "_KESTIL_TAGS"), (RawProperty{XA_STRING, 8, c.after}));
  }
}

TEST_F(WindowUtilsX, SetTagWritesTheTextUnchanged) {
  const Window w = window();
  // The empty text comes second on the same window, so it must overwrite the first text and leave
  // a property of length zero.
  for (const std::string text : {"  x\ty ", ""}) {
    Tags::setTag(x, text, w);
    EXPECT_EQ(raw(w, "_KESTIL_TAGS"), (RawProperty{XA_STRING, 8, text}));
  }
}

// The format 8 case stores the very bytes of the fullscreen atom under type ATOM, so only a check
// of the format can turn it down. The minimized state is read from the HIDDEN atom, and repeating
// that atom does no harm.
TEST_F(WindowUtilsX, IsInPropertyWantsThirtyTwoBitItemsHoldingTheAtom) {
  const long full = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
  const long hidden = static_cast<long>(atom("_NET_WM_STATE_HIDDEN"));
  const long above = static_cast<long>(atom("_NET_WM_STATE_ABOVE"));
  struct Case {
    const char* name;
    std::function<void(Window)> set;
    bool fullscreen, minimized;
  } cases[] = {
      {"other then full", [&](Window w) { putAtoms(w, "_NET_WM_STATE", {above, full}); }, true, false},
      {"hidden twice", [&](Window w) { putAtoms(w, "_NET_WM_STATE", {hidden, hidden}); }, false, true},
      {"both", [&](Window w) { putAtoms(w, "_NET_WM_STATE", {hidden, full}); }, true, true},
      {"empty", [&](Window w) { putAtoms(w, "_NET_WM_STATE", {}); }, false, false},
      {"missing", [](Window) {}, false, false},
      {"format 8, same bytes",
       [&](Window w) { put(w, "_NET_WM_STATE", XA_ATOM, 8, &full, sizeof full); }, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = window();
    c.set(w);
    EXPECT_EQ(Helpers::isFullscreen(x, w), c.fullscreen);
    EXPECT_EQ(Helpers::isMinimized(x, w), c.minimized);
    // Tries the form that takes the names first and the window later. Only the first case stores
    // ABOVE, and it is recognised by its name, so renaming that case means changing this line too.
    EXPECT_EQ(Helpers::isInProperty("_NET_WM_STATE", "_NET_WM_STATE_ABOVE")(x, w), std::string(c.name) == "other then full");
  }
}

TEST_F(WindowUtilsX, IsInPropertyInternsBothNames) {
  const Window w = window();
  // The window id makes names that nothing else is likely to have interned.
  const std::string p = "KESTIL_P_" + std::to_string(w), v = "KESTIL_V_" + std::to_string(w);
  EXPECT_FALSE(Helpers::isInProperty(x, w, p, v));
  // With True as last argument XInternAtom only looks a name up and gives 0 if it does not exist,
  // so a nonzero result shows that the query above created the atom.
  EXPECT_NE(XInternAtom(d(), p.c_str(), True), 0u);
  EXPECT_NE(XInternAtom(d(), v.c_str(), True), 0u);
  XDestroyWindow(d(), w);
  XSync(d(), False);
  EXPECT_FALSE(Helpers::isFullscreen(x, w)) << "a vanished window";
}

// The order is _NET_WM_NAME, WM_NAME, the resource name of the class hint, then an empty title. A
// present but empty _NET_WM_NAME ends the search with "". One that cannot be converted skips
// WM_NAME and goes straight to the class hint, so "res" wins over "wm". Of several strings
// separated by zero bytes the first is taken.
TEST_F(WindowUtilsX, NameFallsBackAlongTheChain) {
  const Atom utf8 = atom("UTF8_STRING");
  struct Case {
    const char* name;
    std::optional<std::string> netName, wmName;
    bool netNameUnconvertible;
    std::optional<std::string> resName;
    std::string title;
  } cases[] = {
      {"both names", "net", "wm", false, "res", "net"},
      {"only WM_NAME", std::nullopt, "wm", false, "res", "wm"},
      {"class hint", std::nullopt, std::nullopt, false, "res", "res"},
      {"nothing", std::nullopt, std::nullopt, false, std::nullopt, ""},
      {"empty net name", "", "wm", false, "res", ""},
      {"unconvertible net name", std::nullopt, "wm", true, "res", "res"},
      {"several strings", std::string("first\0second", 12), std::nullopt, false, std::nullopt, "first"},
      {"UTF-8 kept", "caf\xc3\xa9", std::nullopt, false, std::nullopt, "caf\xc3\xa9"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = window();
    if (c.netName) putText(w, "_NET_WM_NAME", *c.netName, utf8);
    // An ATOM property of format 32 is there but holds no text, which makes the conversion fail
    // where a missing property would not.
    if (c.netNameUnconvertible) putAtoms(w, "_NET_WM_NAME", {static_cast<long>(utf8)});
    if (c.wmName) putText(w, "WM_NAME", *c.wmName);
    if (c.resName) {
      // XClassHint wants writable char pointers, hence the local copies; the server has its own
      // copy once the hint is set.
      std::string name = *c.resName, klass = "Class";
      XClassHint hint{name.data(), klass.data()};
      XSetClassHint(d(), w, &hint);
      XSync(d(), False);
    }
    EXPECT_EQ(getName(x, w), (NW{c.title, w}));
  }
  const Window gone = window();
  XDestroyWindow(d(), gone);
  XSync(d(), False);
  EXPECT_EQ(getName(x, gone), (NW{"", gone}));
}

TEST_F(WindowUtilsX, NewWindowHasTheAskedAttributes) {
  using Kestil::Util::XUtils::createNewWindow;
  const Pixel green = *Kestil::Operations::initColor(d(), "#00ff00");
  const Pixel black = BlackPixel(d(), DefaultScreen(d()));
  // The last two fields are the expected pixel and geometry. A zero size must become 1x1, since
  // the X server refuses windows without width or height. An unknown colour must give black, and
  // positions off the screen are kept as asked.
  struct Case {
    const char* name;
    Rectangle r;
    std::optional<EventMask> mask;
    std::string colour;
    bool overrideRedirect;
    Pixel pixel;
    Rectangle made;
  } cases[] = {
      {"plain", {10, 20, 30, 40}, std::nullopt, "#00ff00", false, green, {10, 20, 30, 40}},
      {"masked, override", {-50, 5000, 7, 9}, ButtonPressMask | EnterWindowMask, "#00ff00", true, green,
       {-50, 5000, 7, 9}},
      {"misspelt colour", {0, 0, 5, 5}, std::nullopt, "gren", false, black, {0, 0, 5, 5}},
      {"zero size", {1, 2, 0, 0}, std::nullopt, "black", false, black, {1, 2, 1, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = createNewWindow(x, c.r, c.mask, c.colour, c.overrideRedirect);
    XSync(d(), False);
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(d(), w, &wa)) << "the id names a real window";
    EXPECT_EQ((Rectangle{wa.x, wa.y, static_cast<Dimension>(wa.width), static_cast<Dimension>(wa.height)}), c.made);
    EXPECT_EQ(wa.border_width, 0);
    EXPECT_EQ(wa.map_state, IsUnmapped);
    EXPECT_EQ(wa.override_redirect, c.overrideRedirect ? True : False);
    // Covers only what this connection selected. Without an asked mask the window must listen for
    // Exposure.
    EXPECT_EQ(static_cast<EventMask>(wa.your_event_mask), c.mask.value_or(ExposureMask));
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d(), w, &root, &parent, &children, &n);
    if (children) XFree(children);
    EXPECT_EQ(parent, conn.root());
    const auto type = conn.longProperty(w, "_NET_WM_WINDOW_TYPE");
    // The mask decides about the type as well: windows created with one are marked as DESKTOP, the
    // others get no type property.
    if (c.mask) EXPECT_EQ(type, (std::vector<long>{static_cast<long>(atom("_NET_WM_WINDOW_TYPE_DESKTOP"))}));
    else EXPECT_EQ(type, std::nullopt);
    // Background and border pixel are not readable back; a 1x1 image of the
    // window is, once mapped, where it lies on the screen.
    if (c.r.rect_x < 0) continue;
    XMapWindow(d(), w);
    XSync(d(), False);
    XImage* img = nullptr;
    // Polls, as the pixel may not be there at the first read. Each attempt frees the image of the
    // one before, and the last one is freed after the loop. The mask keeps the 24 colour bits and
    // ignores any above them.
    ASSERT_TRUE(waitUntil([&] {
      if (img) XDestroyImage(img);
      img = XGetImage(d(), w, 0, 0, 1, 1, AllPlanes, ZPixmap);
      return img && (XGetPixel(img, 0, 0) & 0xffffff) == (c.pixel & 0xffffff);
    }, 2s));
    if (img) XDestroyImage(img);
  }
}

TEST_F(WindowUtilsX, ColourNamesGivePixelsOrBlack) {
  using Kestil::Util::Font::stringToPixel;
  EXPECT_EQ(stringToPixel(d(), "#00ff00") & 0xffffff, 0x00ff00u);
  // An unknown name, an empty one, and a hex colour with a wrong last digit.
  for (const char* bad : {"gren", "", "#12345g"})
    EXPECT_EQ(stringToPixel(d(), bad), BlackPixel(d(), DefaultScreen(d()))) << bad;
}

TEST_F(WindowUtilsX, HiddenWorkspacesAreAddedOnceInFront) {
  int refreshes = 0;
  // Works on a copy, which is then installed as the active configuration, so the hook and the
  // layout are in place before the first call.
  auto config = std::make_shared<XConfig<Layout>>(*conf.activeConfig);
  config->layoutDefinition = Layout::box(Full());
  config->afterRefreshHook = [&](X&) { ++refreshes; };
  conf.activeConfig = config;
  auto s = screens({{0, 0, 800, 600}});
  s.current.workspace.layout = config->layoutDefinition;
  s.hidden = {{"3", config->layoutDefinition, std::nullopt}, {"4", config->layoutDefinition, std::nullopt}};
  state.stackSet = s;
  using Kestil::Actions::DynamicWorkspaces::addHiddenWorkspace;
  // Reads the state anew at each call, so it shows what addHiddenWorkspace has just changed.
  const auto hiddenTags = [&] {
    std::vector<std::string> t;
    for (auto& w : state.stackSet->hidden) t.push_back(w.tag);
    return t;
  };
  addHiddenWorkspace(x, "NSP");
  EXPECT_EQ(hiddenTags(), (Strings{"NSP", "3", "4"}));
  EXPECT_EQ(refreshes, 1);
  // The new workspace starts with the configured layout and without windows.
  EXPECT_EQ(state.stackSet->hidden.front().layout, config->layoutDefinition);
  EXPECT_FALSE(state.stackSet->hidden.front().stack);
  // One tag just added, one that is not among the hidden ones, and one hidden from the start: the
  // search for an existing tag must cover them all.
  for (const char* existing : {"NSP", "1", "4"}) addHiddenWorkspace(x, existing);
  EXPECT_EQ(hiddenTags(), (Strings{"NSP", "3", "4"}));
  EXPECT_EQ(refreshes, 1) << "an existing tag costs no refresh";
}

}  // namespace
