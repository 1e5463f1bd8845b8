// The status channel over the D-Bus session bus: the manager publishes each
// status line as the signal "Update"; a bar subscribes to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Kestil/Main.hpp"

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace Kestil::DBus {

inline constexpr std::string_view busName = "org.Kestil.DBus";
inline constexpr std::string_view interface = "org.Kestil.DBus";
inline constexpr std::string_view pathPrefixObjectPath = "/org/Kestil";
inline constexpr std::string_view member = "Update";

// Signals of our interface and member on "/org/Kestil" or any path below it.
std::string matchAnyPath();

// A failure of the client side: its message and whether the connection is
// lost for good. what() shows both.
struct ClientError : std::runtime_error {
  ClientError(std::string message, bool fatal);
  std::string message;
  bool fatal;
};

// An open session connection; copies share it. It is never closed
// explicitly: it lives as long as its last copy.
class Connection {
 public:
  explicit Connection(std::shared_ptr<sd_bus> bus) : bus_(std::move(bus)) {}
  sd_bus* get() const { return bus_.get(); }

 private:
  std::shared_ptr<sd_bus> bus_;
};

// One address of a D-Bus address list: the transport and its key=value pairs
// with the %-escapes decoded.
struct Address {
  std::string transport;
  std::vector<std::pair<std::string, std::string>> parameters;
  bool operator==(const Address&) const = default;
};
// Parses an address list; nothing when the text is not one or is empty.
std::optional<std::vector<Address>> parseAddresses(std::string_view text);
// The address written back in the same syntax, escaping what must be.
std::string formatAddress(const Address& a);
// The session address by the environment: the first address of
// DBUS_SESSION_BUS_ADDRESS, else XDG_RUNTIME_DIR's "bus" socket.
std::optional<Address> sessionAddress();

// Connects to the session bus. Waits for the handshake at most the
// library's method-call timeout (25 s, or $SYSTEMD_BUS_TIMEOUT), then fails
// with "connect: Connection timed out".
Connection connect();
// Whether a new image of the program would reach the session bus, as it
// will look for it: nothing when a new connection is made within connect's
// bound (and closed again), the failure's text otherwise. A restart check.
std::optional<std::string> checkSessionBus();

// The bus's answer to RequestName, carried as its number: primary owner 1,
// in queue 2, exists 3, already owner 4.
struct RequestNameReply {
  std::uint32_t code = 0;
};
// Asks for busName, allowing replacement, replacing, not queueing; waits for
// the reply (at most the method-call timeout) and returns it unjudged.
RequestNameReply requestAccess(const Connection& c);

// Emits the status signal; never waits. Text that is not valid UTF-8 is
// repaired with U+FFFD first (a D-Bus string must be valid).
void send(const Connection& c, std::string_view text);
// The same on "/org/Kestil/" followed by suffix.
void sendToPath(const Connection& c, std::string_view suffix, std::string_view text);

// A send whose failures (client errors) do not leave it, told on standard
// error only as they change: one line for the failure that begins a run of
// failed sends, one for the send that ends it. Copies share the run.
using Send = std::function<void(std::string_view)>;
Send reportingChanges(Send send);

// A received signal, valid during the handler's call.
using Signal = sd_bus_message*;
using Handler = std::function<void(Signal)>;

// Removes its handler when it goes.
class Registration {
 public:
  explicit Registration(sd_bus_slot* slot);
  ~Registration();
  Registration(Registration&&) noexcept;
  Registration& operator=(Registration&&) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  sd_bus_slot* slot_;
};

Registration subscribe(const Connection& c, Handler h);
// A suffix that does not make a valid object path gives a rule without a
// path condition, matching every path.
Registration subscribeToPath(const Connection& c, std::string_view suffix, Handler h);

// The body's string arguments in order; others are skipped.
std::vector<std::string> bodyToString(Signal s);

// The connection as an input of the event loop: the library reads and
// writes what is due while no X event waits; once the bus hangs up the loop
// stops polling it (later sends fail and say so).
Main::EventSource eventSource(const Connection& c);

}  // namespace Kestil::DBus
