// The core action type and the guards around user code. The guards'
// definitions copy the state, so they follow it in Kestil/Core/Records.hpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Kestil/Core/Values.hpp"

namespace Kestil::Core {

// ---- the core action type ---------------------------------------------
struct XConf;
struct XState;

// The context of a running action: the environment to read, the state to
// update. Actions are callables taking it.
class X {
 public:
  X(const XConf& conf, XState& state) : conf_(&conf), state_(&state) {}
  const XConf& conf() const { return *conf_; }
  XState& state() const { return *state_; }

 private:
  const XConf* conf_;
  XState* state_;
};

template <class T = void>
using Action = std::function<T(X&)>;

// Runs a with the environment g(environment); the caller's is unchanged.
template <class F>
auto local(X& x, const std::function<XConf(XConf)>& g, F&& a);  // defined below XConf

// ---- guards -----------------------------------------------------------
// What userCode yields: the result when the action completed; for an action
// without result, whether it completed.
template <class T>
struct Maybe { using type = std::optional<T>; };
template <>
struct Maybe<void> { using type = bool; };

// Writes a failure's text form to standard error as one line: line breaks
// inside it become blanks.
void reportFailure(std::string_view text);

// Runs a; on any failure but an exit request prints it, puts the state back
// as it was and runs fallback.
template <class T>
T catchX(X& x, const Action<T>& a, const Action<T>& fallback);

template <class T>
typename Maybe<T>::type userCode(X& x, const Action<T>& a);

// Catches everything, exit requests included; prints and flushes stderr.
void catchIO(const std::function<void()>& step);

// The printed form of an exit request: "ExitSuccess", "ExitFailure 1".
std::string showExitRequest(const ExitRequest& e);
// 0 is success; a command ended by a signal gives minus the signal number.
using ExitCode = int;
// "ExitFailure 1", "ExitFailure (-9)".
std::string showExitFailure(ExitCode code);

}  // namespace Kestil::Core
