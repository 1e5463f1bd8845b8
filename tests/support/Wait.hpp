// Waiting without sleeping blind: every helper polls a condition with short
// pauses until it holds or the time is up. Also runs outside tools.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace Kestil::Test {

using Millis = std::chrono::milliseconds;
using Window = std::uint64_t;
inline constexpr Millis defaultTimeout = std::chrono::seconds(10);

// Polls pred every few milliseconds; true once it holds, false on timeout.
bool waitUntil(const std::function<bool()>& pred, Millis timeout = defaultTimeout);

struct CommandResult {
  int status = -1;  // exit status, -1 when killed or timed out
  std::string out;
  std::string err;
};
// Runs argv (searched in PATH) with DISPLAY set to display when not empty,
// standard input /dev/null; kills it after timeout.
CommandResult runCommand(const std::vector<std::string>& argv, const std::string& display = {},
                         Millis timeout = defaultTimeout);

// Starts a server that reports its readiness as one line on a descriptor:
// argv with "{fd}" in an argument replaced by that descriptor's number,
// standard streams on /dev/null. Returns the child and the line (without
// its line break); throws when no line comes within the timeout.
std::pair<int, std::string> startReporting(std::vector<std::string> argv, Millis timeout = std::chrono::seconds(20));

struct WindowInfo {
  int x = 0, y = 0;
  int width = 0, height = 0, border = 0;
  int mapState = 0;  // 0 unmapped, 1 unviewable, 2 viewable
  bool overrideRedirect = false;
  bool operator==(const WindowInfo&) const = default;
};

// "X,Y WxH border B", the map state and override-redirect after it when set.
inline std::ostream& operator<<(std::ostream& out, const WindowInfo& i) {
  out << i.x << "," << i.y << " " << i.width << "x" << i.height << " border " << i.border;
  if (i.mapState) out << (i.mapState == 2 ? " viewable" : " unviewable");
  if (i.overrideRedirect) out << " override-redirect";
  return out;
}

// A test's own connection to the server. Errors on it are recorded, not
// fatal, since tests look at windows that may vanish at any time.
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  _XDisplay* get() const { return display_; }
  Window root() const { return root_; }

  std::optional<WindowInfo> info(Window w);  // none when w does not exist
  bool exists(Window w) { return info(w).has_value(); }
  bool viewable(Window w);
  // WM_STATE's state field: 0 withdrawn, 1 normal, 3 iconic.
  std::optional<long> wmState(Window w);
  Window inputFocus();
  // Integer items of a property of any 32-bit type (CARDINAL, WINDOW, ATOM).
  std::optional<std::vector<long>> longProperty(Window w, const std::string& name);
  std::optional<std::string> stringProperty(Window w, const std::string& name);  // 8-bit
  // The name of the property's type; none when it is not set.
  std::optional<std::string> propertyType(Window w, const std::string& name);
  std::vector<std::string> atomNames(const std::vector<long>& atoms);
  std::string atomName(long atom);
  long atom(const std::string& name);
  std::vector<Window> rootChildren();  // bottom to top
  // Whether another client holds an active pointer grab (a drag); tries a
  // grab of its own and lets go at once.
  bool pointerGrabbed();

  bool waitInfo(Window w, const std::function<bool(const WindowInfo&)>& pred,
                Millis timeout = defaultTimeout);
  // Position and size; border too when it is not negative.
  bool waitGeometry(Window w, int x, int y, int width, int height, int border = -1,
                    Millis timeout = defaultTimeout);
  bool waitViewable(Window w, bool viewable = true, Millis timeout = defaultTimeout);
  bool waitGone(Window w, Millis timeout = defaultTimeout);
  bool waitWMState(Window w, std::optional<long> state, Millis timeout = defaultTimeout);
  bool waitFocus(Window w, Millis timeout = defaultTimeout);
  bool waitLongProperty(Window w, const std::string& name,
                        const std::function<bool(const std::optional<std::vector<long>>&)>& pred,
                        Millis timeout = defaultTimeout);
  bool waitStringProperty(Window w, const std::string& name,
                          const std::function<bool(const std::optional<std::string>&)>& pred,
                          Millis timeout = defaultTimeout);

 private:
  _XDisplay* display_ = nullptr;
  Window root_ = 0;
};

}  // namespace Kestil::Test
