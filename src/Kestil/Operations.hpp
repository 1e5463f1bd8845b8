// The engine's window operations: the refresh, messages to layouts, manage
// and unmanage, focus, floating and drags, screens, grabs, colours, the
// state file and the restart. Implemented in Operations/, a source per part.
#pragma once

#include <chrono>

#include "Kestil/Core.hpp"
#include "Kestil/LifeCycle.hpp"

namespace Kestil::Operations {

using namespace Kestil::Core;

// ==== properties, screens, size hints, placement, focus, state, drags, replacement ====

// ---- screens ----
// Whether inner lies inside outer (edges inclusive) and is not equal to it.
bool containedIn(const Rectangle& inner, const Rectangle& outer);
// Drops rectangles lying inside another one of the list, then duplicates.
std::vector<Rectangle> nubScreens(std::vector<Rectangle> rs);
// The Xinerama screens, or the root window's geometry; cleaned.
std::vector<Rectangle> getCleanedScreenInfo(Display* d);
// Left and top edges belong to the rectangle, right and bottom do not.
bool pointWithin(Position px, Position py, const Rectangle& r);
// The first shown screen (current, then visible) containing the point.
std::optional<WindowScreen> pointScreenOf(const WindowStackSet& s, Position px, Position py);
std::optional<WindowScreen> pointScreen(X& x, Position px, Position py);

// ---- size hints (client sizes, without border) ----
using Size = std::pair<Dimension, Dimension>;
using AspectRange = std::pair<Size, Size>;  // (min x, min y), (max x, max y)
struct SizeHints {
  std::optional<Size> minSize;
  std::optional<Size> maxSize;
  std::optional<Size> resizeInc;
  std::optional<AspectRange> aspect;
  std::optional<Size> baseSize;
  std::optional<std::int32_t> winGravity;
  bool operator==(const SizeHints&) const = default;
};
// WM_NORMAL_HINTS; every group absent when the window has none.
SizeHints getWMNormalHints(Display* d, Window w);
Size applyAspectHint(const AspectRange& range, Size s);
Size applySizeHints_(const SizeHints& hints, Size s);
Size hintedContentSize(const SizeHints& hints, std::int32_t width, std::int32_t height);

// ---- placement (outer rectangles, border included) ----
Rectangle scaleRationalRect(const Rectangle& screen, const StackSet::RationalRect& r);
// The client size that makes the outer size fit, never below 1.
Dimension tiledClientSize(Dimension outer, std::int32_t borderWidth);
void tileWindow(X& x, Window w, const Rectangle& r);
// tileWindow of each placement, in order, with all border widths read in
// one wait.
void tileWindows(X& x, const WindowRects& placements);
// The pure part of floatLocation: fails on a screen without area.
std::pair<ScreenId, StackSet::RationalRect> floatRectangle(const WindowStackSet& s, bool managed,
                                                          const WindowAttributes& wa,
                                                          const SizeHints& hints);
std::pair<ScreenId, StackSet::RationalRect> floatLocation(X& x, Window w);
std::vector<Window> windowListDifference(const std::vector<Window>& xs, const std::vector<Window>& ys);

// ---- input focus and closing ----
// The time stamp a take-focus message carries while e is handled (null: none).
std::uint32_t takeFocusTime(const XEvent* e);
void setButtonGrab(X& x, bool grab, Window w);
void setFocusX(X& x, Window w);
void killWindow(X& x, Window w);
void kill(X& x);

// ---- window state and borders ----
// The attributes of w, or nothing when it cannot be read (a vanished window).
std::optional<WindowAttributes> readWindowAttributes(Display* d, Window w);
// Tells the client of w that its window is where wa says, with the given
// border: the answer to a configure request the manager did not carry out.
void sendConfigureNotify(Display* d, Window w, const WindowAttributes& wa, int borderWidth);
void setWMState(X& x, Window w, int state);
void setInitialProperties(X& x, Window w);
void setWindowBorderWithFallback(X& x, Display* d, Window w, const std::string& colour, Pixel fallback);
bool isFixedSizeOrTransient(X& x, Display* d, Window w);
bool isMapped(const XState& s, Window w);

// ---- pointer drags ----
// Grabs the pointer on the root and routes its motion to motion until a
// button is released; then ungrabs and runs release. One drag at a time.
void mouseDragCursor(X& x, std::optional<unsigned> glyph,
                     std::function<void(X&, Position, Position)> motion, Action<void> release);

// ---- replacement, restart request, whole reads ----
void sendReplace();
// The same, giving up on an owner that stays after giveUpAfter (tests).
void sendReplace(std::chrono::seconds giveUpAfter);
void sendRestart();
using LifeCycle::readWholeFile;
using LifeCycle::readWholeHandle;

// ==== refresh, messages, manage, floating, rescreen, grabs, colours, state file, restart ====

// The one refresh: applies f to the window set and makes the display show
// it. Every shown workspace is laid out with its own windows, also when
// several share a tag.
void windows(X& x, const WindowSetTransform& f);

// ---- the refresh's part that needs no server ----
// What a change of the window set from old to now means, before any layout runs.
struct RefreshPlan {
  std::vector<Window> fresh;      // in now, not in old: initial properties
  std::vector<Window> withdrawn;  // in old, not in now: WM_STATE withdrawn
  std::vector<Window> nowSorted;  // every window of now, sorted, to look up
  // Indices into now.hidden of the workspaces that left the screens.
  std::vector<std::size_t> hiddenNow;
  bool operator==(const RefreshPlan&) const = default;
};
RefreshPlan planRefresh(const WindowStackSet& old, const WindowStackSet& now);

// One shown screen of now (the current first): the stack its layout gets,
// and its floating windows' places.
struct ScreenPlan {
  std::optional<StackSet::Stack<Window>> tiled;
  WindowRects floating;
  bool operator==(const ScreenPlan&) const = default;
};
std::vector<ScreenPlan> planScreens(const WindowStackSet& now);

// Each screen's placements (floating first, then the layout's, in its
// order) make one restack list; all of them in screen order are placed.
struct Placement {
  WindowRects placed;
  std::vector<std::vector<Window>> restacks;
  bool operator==(const Placement&) const = default;
};
Placement placeScreens(const std::vector<ScreenPlan>& screens, const std::vector<WindowRects>& layouts);

// The windows to hide: those of old's shown workspaces, then the fresh
// ones, each once, that got no placement.
std::vector<Window> windowsToHide(const WindowStackSet& old, const std::vector<Window>& fresh,
                                  const WindowRects& placed);
// Shows w; recorded as mapped by us only while it is in the window set.
void reveal(X& x, Window w);
// Unmaps w if we mapped it, counting the unmap event it will cause.
void hide(X& x, Window w);

// To the current workspace's layout; one refresh when it answers.
void sendMessage(X& x, const SomeMessage& m);
// To w's layout (the value given, not the stored one); never refreshes.
void sendMessageWithNoRefresh(X& x, const SomeMessage& m, const WindowWorkspace& w);
// To every workspace's layout, current first; never refreshes.
void broadcastMessage(X& x, const SomeMessage& m);
// Every workspace tagged tag gets l; nothing when l is absent.
void updateLayout(X& x, const std::string& tag, std::optional<Core::Layout> l);

void manage(X& x, Window w);
void unmanage(X& x, Window w);
// Focus by pointer activity.
void focus(X& x, Window w);

// Floats w where it is now; nothing for a window no workspace holds.
void float_(X& x, Window w);
void mouseMoveWindow(X& x, Window w);
void mouseResizeWindow(X& x, Window w);

// The workspaces paired with these screen rectangles in order: the current
// one on the first, then the visible and the hidden ones on the rest.
WindowStackSet pairWithScreens(WindowStackSet ws, const std::vector<Rectangle>& rs);
void rescreen(X& x);

// (mask, key code) pairs to grab for the bound (mask, key symbol) pairs.
std::vector<std::pair<KeyMask, std::uint8_t>> mkGrabs(X& x, const std::vector<std::pair<KeyMask, KeySym>>& keys);

// The pixel with its top byte set; absent when it cannot be allocated.
std::optional<Pixel> initColor(Display* d, const std::string& name);

// ---- the state file ----
// The window set as stored: every layout replaced by its text form.
using StoredStackSet = StackSet::StackSet<std::string, std::string, Window, ScreenId, ScreenDetail>;

struct StateFile {
  StoredStackSet sfWins;
  std::vector<std::pair<std::string, std::string>> sfExt;
  bool operator==(const StateFile&) const = default;
};

void showsPrec(std::string& out, int prec, const StateFile& s);
TextForm::Readings<StateFile> readStateFileRecord(int prec, TextForm::Input in);

// The record for a state: layouts as text, persistent and unread extension
// states as text, live non-persistent ones left out.
StateFile toStateFile(const XState& s);
// Each layout re-read against the configured one (falling back to it), the
// configured tags ensured, extension texts kept unparsed.
XState fromStateFile(const StateFile& f, const XConfig<Core::Layout>& conf);
// Exactly one whole reading, else nothing.
std::optional<StateFile> parseStateFile(std::string_view text);

// Replaces the file whole or leaves it as it was; never fails outward (a
// failure is one line on standard error).
void writeStateFile(X& x);
// Reads a regular file of sane size and deletes it; absent when nothing
// usable was found. Anything but a regular file is left alone. Never fails
// outward: a file that cannot be read or deleted is one line on standard
// error, and the state read from it still counts.
std::optional<XState> readStateFile(X& x, const XConfig<Core::Layout>& conf);

// Returns only when the program could not be started.
void restart(X& x, const std::string& prog, bool resume);

}  // namespace Kestil::Operations
