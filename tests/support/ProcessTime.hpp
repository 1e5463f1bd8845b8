// The processor time a process has used, as the kernel counts it; for the
// tests that watch for a spinning loop and for the benches.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "Files.hpp"

namespace Kestil::Test {

// The fields of /proc/<pid>/stat after the name (state first), or nothing
// when the process has gone; one that ends while it is read counts as gone.
inline std::string statFields(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold blanks; the fields count from after it.
  const auto close = stat.rfind(')');
  return close == std::string::npos ? std::string() : stat.substr(close + 1);
}

// User plus system CPU seconds the process has used so far.
inline double cpuSeconds(pid_t pid) {
  std::istringstream fields(statFields(pid));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace Kestil::Test
