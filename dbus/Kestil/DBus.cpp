/*
 * Sends text as signals on the session bus and hands matching signals to handlers, using sd-bus.
 * connect must finish its handshake before the other calls are of use; sending then goes through
 * emit and subscribing through addMatch. Handlers run when the event loop calls the processing
 * step of eventSource, on the same connection. A Registration owns its match and the handler
 * behind it, so dropping it ends the subscription.
 */
#include "Kestil/DBus.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "Kestil/TextForm.hpp"

namespace Kestil::DBus {

namespace {

std::string clientErrorText(const std::string& message, bool fatal) {
  std::string out = "ClientError {clientErrorMessage = ";
  TextForm::showString(out, message);
  out += ", clientErrorFatal = ";
  out += fatal ? "True" : "False";
  out += "}";
  return out;
}

// The library's failures as client errors; a lost connection is fatal.
[[noreturn]] void fail(std::string_view what, int r) {
  std::string message(what);
  message += ": ";
  // sd-bus returns errors as negative errno values, hence the sign change.
  message += std::strerror(-r);
  const bool lost = r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || r == -ESHUTDOWN;
  throw ClientError(message, lost);
}

void check(std::string_view what, int r) {
  if (r < 0) fail(what, r);
}

// The monotonic clock does not jump when the system time is set, so the deadline in connect stays
// true. Microseconds are the unit sd-bus uses for its timeouts.
std::uint64_t monotonicMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::uint64_t(t.tv_sec) * 1000000u + std::uint64_t(t.tv_nsec) / 1000u;
}

// The bytes a value may carry unescaped in an address.
bool optionallyEscaped(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
         c == '/' || c == '.' || c == '\\' || c == '*';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c == '%') {
      // Two digits must follow the sign: "%4" has size 2 and 0 + 2 >= 2 refuses it, while "%41"
      // passes and gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= v.size()) return std::nullopt;
      const int hi = hexDigit(v[i + 1]), lo = hexDigit(v[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (optionallyEscaped(c)) {
      out += static_cast<char>(c);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<Address> parseAddress(std::string_view text) {
  const auto colon = text.find(':');
  // The transport may not be empty, but nothing need follow the colon: "unix:" is an address
  // without parameters.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Address a{std::string(text.substr(0, colon)), {}};
  if (a.transport.find_first_of(",=%") != std::string::npos) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string_view key = pair.substr(0, eq);
    if (key.find_first_of(":%") != std::string_view::npos) return std::nullopt;
    // A second "=" in the pair lands in the value, where unescape refuses it because it must be
    // written as "%3d".
    auto value = unescape(pair.substr(eq + 1));
    if (!value) return std::nullopt;
    a.parameters.emplace_back(std::string(key), std::move(*value));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
    if (rest.empty()) return std::nullopt;  // a trailing ","
  }
  return a;
}

// Replaces every byte sequence that is not UTF-8 by U+FFFD.
std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length; 0 marks a byte that cannot start a sequence.
    // For C3 A9 the length is 2 and the code point (3 << 6) | 0x29 = 0xE9.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    std::uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      ok = (d >> 6) == 2;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    ok = ok && !(n == 2 && cp < 0x80) && !(n == 3 && cp < 0x800) && !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is given up, so the next may start a sequence of its own: C3 41 becomes
      // U+FFFD followed by "A".
      ++i;
    }
  }
  return out;
}

void emit(const Connection& c, const std::string& path, std::string_view text) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_signal(c.get(), &m, path.c_str(), std::string(interface).c_str(),
                                    std::string(member).c_str());
  check("send", r);
  // sd-bus refuses to append a string that is not UTF-8, so a stray byte in a title would
  // otherwise lose the whole signal.
  const std::string body = validUtf8(text);
  r = sd_bus_message_append(m, "s", body.c_str());
  if (r >= 0) r = sd_bus_send(c.get(), m, nullptr);
  // Released before the check, which may throw; a message that sd-bus queued for later is kept
  // alive by its own reference.
  sd_bus_message_unref(m);
  check("send", r);
}

// The argument is a ready condition with its leading comma, or empty for a rule that matches on
// any path.
std::string pathRule(std::string_view path) {
  std::string rule = "type='signal',interface='";
  rule += interface;
  rule += "',member='";
  rule += member;
  rule += "'";
  rule += path;
  return rule;
}

int dispatchSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
  (*static_cast<Handler*>(userdata))(m);
  // Zero lets sd-bus offer the message to the other matches too; a positive value would end its
  // handling here.
  return 0;
}

Registration addMatch(const Connection& c, const std::string& rule, Handler h) {
  // sd-bus keeps this address for as long as the match exists, so the handler needs a place of its
  // own on the heap. It is deleted below if the match is refused, and otherwise by the slot's
  // destroy callback, which is set only after success so that it is not deleted twice.
  auto* held = new Handler(std::move(h));
  sd_bus_slot* slot = nullptr;
  const int r = sd_bus_add_match(c.get(), &slot, rule.c_str(), dispatchSignal, held);
  if (r < 0) {
    delete held;
    fail("subscribe", r);
  }
  sd_bus_slot_set_destroy_callback(slot, [](void* p) { delete static_cast<Handler*>(p); });
  return Registration(slot);
}

}  // namespace

// The base class is initialised before the members, so the text is built while message_ is still
// intact; only then is it moved.
ClientError::ClientError(std::string message_, bool fatal_)
    : std::runtime_error(clientErrorText(message_, fatal_)), message(std::move(message_)), fatal(fatal_) {}

std::string matchAnyPath() {
  return pathRule(",path_namespace='" + std::string(pathPrefixObjectPath) + "'");
}

// One bad entry rejects the whole list, and so does an empty one between two semicolons. A single
// trailing ";" is accepted, because the loop ends once nothing is left.
std::optional<std::vector<Address>> parseAddresses(std::string_view text) {
  std::vector<Address> list;
  while (!text.empty()) {
    const auto semi = text.find(';');
    auto a = parseAddress(text.substr(0, semi));
    if (!a) return std::nullopt;
    list.push_back(std::move(*a));
    if (semi == std::string_view::npos) break;
    text = text.substr(semi + 1);
  }
  if (list.empty()) return std::nullopt;
  return list;
}

std::string formatAddress(const Address& a) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = a.transport + ":";
  for (std::size_t i = 0; i < a.parameters.size(); ++i) {
    if (i) out += ',';
    out += a.parameters[i].first;
    out += '=';
    // Unsigned, so that bytes from 0x80 up give table indexes of 8 to 15 and not negative ones. A
    // space, 0x20, becomes "%20".
    for (unsigned char c : a.parameters[i].second) {
      if (optionallyEscaped(c)) {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  return out;
}

std::optional<Address> sessionAddress() {
  std::optional<std::vector<Address>> list;
  // A variable that is set decides alone: an empty or malformed value gives no address and does
  // not fall back to the runtime directory.
  if (const char* v = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    list = parseAddresses(v);
  } else if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) {
    // Through the same syntax, so a directory with bytes an address must
    // escape yields no address, as a bad variable would.
    list = parseAddresses(std::string("unix:path=") + dir + "/bus");
  }
  if (!list) return std::nullopt;
  return list->front();
}

Connection connect() {
  const auto address = sessionAddress();
  if (!address) throw ClientError("connectSession: DBUS_SESSION_BUS_ADDRESS is invalid.", true);
  sd_bus* raw = nullptr;
  check("connect", sd_bus_new(&raw));
  // From here the last holder flushes, closes and releases the bus, also when one of the checks
  // below throws.
  std::shared_ptr<sd_bus> bus(raw, [](sd_bus* b) { sd_bus_flush_close_unref(b); });
  check("connect", sd_bus_set_address(raw, formatAddress(*address).c_str()));
  // Makes sd-bus send Hello as part of the start, so it has to be set before it.
  check("connect", sd_bus_set_bus_client(raw, 1));
  check("connect", sd_bus_start(raw));
  // The start only begins the handshake; a connection is ours once Hello is
  // answered. A bus that accepts but never answers (a stopped daemon) must
  // not hold every new image of the manager: the wait has the bound of a
  // method call.
  std::uint64_t bound = 0;
  check("connect", sd_bus_get_method_call_timeout(raw, &bound));
  const std::uint64_t deadline = monotonicMicroseconds() + bound;
  // Closed first, so that letting go of it does not wait to flush a
  // handshake nobody answers.
  const auto giveUp = [raw](int r) {
    sd_bus_close(raw);
    fail("connect", r);
  };
  int r;
  // Zero means the handshake is still going on. The loop sleeps only when processing found nothing
  // to do, and only for what remains until the deadline, so repeated wakeups do not extend the
  // wait. A wait that times out comes round once more and ends at the deadline test.
  while ((r = sd_bus_is_ready(raw)) == 0) {
    r = sd_bus_process(raw, nullptr);
    if (r == 0) {
      const std::uint64_t now = monotonicMicroseconds();
      if (now >= deadline) giveUp(-ETIMEDOUT);
      r = sd_bus_wait(raw, deadline - now);
    }
    if (r < 0) giveUp(r);
  }
  if (r < 0) giveUp(r);
  return Connection(std::move(bus));
}

std::optional<std::string> checkSessionBus() {
  try {
    // The connection is a temporary and is closed again at once; only whether it could be made is
    // reported.
    connect();
    return std::nullopt;
  } catch (const ClientError& e) {
    return e.what();
  }
}

RequestNameReply requestAccess(const Connection& c) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  constexpr std::uint32_t flags = 1 | 2 | 4;  // allow replacement, replace existing, do not queue
  // The call gives up after the connection's method-call timeout.
  int r = sd_bus_call_method(c.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "RequestName", &error, &reply, "su", std::string(busName).c_str(), flags);
  if (r < 0) {
    // Prefers the bus's own explanation, and copies it because freeing the error releases that
    // text.
    const std::string text = sd_bus_error_is_set(&error) && error.message ? error.message : std::strerror(-r);
    sd_bus_error_free(&error);
    throw ClientError("requestAccess: " + text, false);
  }
  std::uint32_t code = 0;
  r = sd_bus_message_read(reply, "u", &code);
  sd_bus_message_unref(reply);
  // Zero means the reply had no such value, so it counts as a failure as well.
  if (r <= 0) throw ClientError("requestAccess: unreadable RequestName reply", false);
  // The code is passed on unjudged: a name whose owner does not let go of it is reported here, not
  // by an exception.
  return {code};
}

void send(const Connection& c, std::string_view text) { emit(c, std::string(pathPrefixObjectPath), text); }

void sendToPath(const Connection& c, std::string_view suffix, std::string_view text) {
  // The suffix has to complete a valid object path; otherwise creating the signal fails and emit
  // throws.
  emit(c, std::string(pathPrefixObjectPath) + "/" + std::string(suffix), text);
}

Send reportingChanges(Send send) {
  // Shared, so that copies of the returned function keep one count, and so that the closure can
  // change it although its captures are const.
  auto failed = std::make_shared<long>(0);
  return [send = std::move(send), failed](std::string_view text) {
    try {
      send(text);
    } catch (const ClientError& e) {
      // Only the first failure of a run is reported. After three failures in a row the next
      // success resets the count and reports "working again after 3 failed sends".
      if ((*failed)++ == 0) Core::reportFailure(e.what());
      return;
    }
    if (*failed == 0) return;
    const long n = std::exchange(*failed, 0);
    Core::reportFailure("send: working again after " + std::to_string(n) + (n == 1 ? " failed send" : " failed sends"));
  };
}

Registration::Registration(sd_bus_slot* slot) : slot_(slot) {}
// Unreferencing null does nothing, so a moved-from registration may be destroyed or assigned to.
Registration::~Registration() { sd_bus_slot_unref(slot_); }
Registration::Registration(Registration&& o) noexcept : slot_(o.slot_) { o.slot_ = nullptr; }
Registration& Registration::operator=(Registration&& o) noexcept {
  // Without this test, moving an object to itself would release the slot and then lose it.
  if (this != &o) {
    sd_bus_slot_unref(slot_);
    slot_ = o.slot_;
    o.slot_ = nullptr;
  }
  return *this;
}

Registration subscribe(const Connection& c, Handler h) { return addMatch(c, matchAnyPath(), std::move(h)); }

Registration subscribeToPath(const Connection& c, std::string_view suffix, Handler h) {
  const std::string path = std::string(pathPrefixObjectPath) + "/" + std::string(suffix);
  // A valid object path has only letters, digits, underscores and slashes, so it cannot end the
  // quoted value. Any other suffix leaves the rule without a path condition.
  const std::string condition = sd_bus_object_path_is_valid(path.c_str()) ? ",path='" + path + "'" : "";
  return addMatch(c, pathRule(condition), std::move(h));
}

std::vector<std::string> bodyToString(Signal s) {
  std::vector<std::string> out;
  // Back to the start of the body, so that the result does not depend on what an earlier reader of
  // the same message consumed.
  if (sd_bus_message_rewind(s, 1) < 0) return out;
  char type = 0;
  const char* contents = nullptr;
  // Only top-level strings are collected: a body of "a", 5, "b" gives "a" and "b", and an array of
  // strings is skipped whole. A read error ends the loop and keeps what was gathered.
  while (sd_bus_message_peek_type(s, &type, &contents) > 0) {
    if (type == SD_BUS_TYPE_STRING) {
      const char* text = nullptr;
      if (sd_bus_message_read_basic(s, SD_BUS_TYPE_STRING, &text) <= 0) break;
      out.emplace_back(text);
    } else if (sd_bus_message_skip(s, nullptr) < 0) {
      break;
    }
  }
  return out;
}

Main::EventSource eventSource(const Connection& c) {
  // Each function holds its own copy of the connection, so the bus stays open for as long as the
  // event source exists.
  return {"the session bus", [c] { return sd_bus_get_fd(c.get()); },
          [c] {
            const int e = sd_bus_get_events(c.get());
            return static_cast<short>(e < 0 ? 0 : e);
          },
          [c] {
            int r;
            // One call handles at most one step, and messages already read from the socket no
            // longer make it readable, so the queue is emptied before going back to polling.
            while ((r = sd_bus_process(c.get(), nullptr)) > 0) {
            }
            // False tells the caller that processing failed or the connection is no longer open.
            return r >= 0 && sd_bus_is_open(c.get()) > 0;
          }};
}

}  // namespace Kestil::DBus
