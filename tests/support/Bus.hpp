// A private session bus for one test: its own dbus-daemon, its own address.
#pragma once

#include <sys/types.h>

#include <string>

namespace Kestil::Test {

class Bus {
 public:
  // listen: an address for the daemon to listen on instead of its default.
  explicit Bus(const std::string& listen = {});
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // The address the daemon listens on, as DBUS_SESSION_BUS_ADDRESS takes it.
  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  // Ends the daemon: every connection to it hangs up.
  void stop();

 private:
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace Kestil::Test
