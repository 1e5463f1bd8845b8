// The state file: the window set and the extension states kept across a
// restart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Operations {

using Core::ScreenDetail;
using Core::ScreenId;
using Core::Window;
using Core::X;
using Core::XConfig;
using Core::XState;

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

// Replaces the file whole or leaves it as it was; never fails outward. The
// answer is the failure's one-line description, printed by no one yet;
// none when the file holds the state.
std::optional<std::string> writeStateFile(X& x);
// Reads a regular file of sane size and deletes it; absent when nothing
// usable was found. Anything but a regular file is left alone. Never fails
// outward: a file that cannot be read or parsed is one line on standard
// error that names it, and the start goes on without it; a file that
// cannot be deleted is one line too, and the state read from it still
// counts.
std::optional<XState> readStateFile(X& x, const XConfig<Core::Layout>& conf);

}  // namespace Kestil::Operations
