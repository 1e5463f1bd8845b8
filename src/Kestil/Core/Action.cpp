/*
 * Turns failures into single lines on standard error: catchIO runs a step, reduces whatever it
 * throws to text and hands that to reportFailure.
 */
#include "Kestil/Core/Action.hpp"

#include <cstdio>

namespace Kestil::Core {

std::string showExitFailure(ExitCode code) {
  return code < 0 ? "ExitFailure (" + std::to_string(code) + ")" : "ExitFailure " + std::to_string(code);
}

std::string showExitRequest(const ExitRequest& e) {
  return e.status == 0 ? "ExitSuccess" : showExitFailure(e.status);
}

void reportFailure(std::string_view text) {
  // One report, one line: inner line breaks become blanks, trailing ones go.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string line;
  line.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Drops the CR of a CRLF pair so that the LF alone gives one blank: "a\r\nb" prints as "a b",
    // not with two blanks.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += c == '\n' || c == '\r' ? ' ' : c;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void catchIO(const std::function<void()>& step) {
  std::string failure;
  try {
    step();
    return;
  } catch (const ExitRequest& e) {
    failure = showExitRequest(e);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  // Reached only after a throw, since a completed step returns inside the try.
  reportFailure(failure);
  std::fflush(stderr);
}

}  // namespace Kestil::Core
