// The list of windows that asked for attention, kept across restarts so that
// the status line can mark the workspaces holding them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Kestil/Core.hpp"

namespace Kestil::Hooks::UrgencyHook {

// Persistent. Text form "Urgents {fromUrgents = [1,2,3]}"; ids in stored
// order, duplicates kept. The reader refuses an id outside unsigned 64 bits
// rather than wrapping it.
struct Urgents {
  std::vector<Core::Window> fromUrgents;

  static constexpr Core::TypeId typeId{"Kestil.Hooks.UrgencyHook", "Urgents"};
  static Urgents initialValue() { return {}; }
  static std::shared_ptr<const Core::ExtensionValue> extensionType(Urgents u);
  static void showsPrec(std::string& out, int prec, const Urgents& u);
  static TextForm::Readings<Urgents> readsPrec(int prec, TextForm::Input in);
  bool operator==(const Urgents&) const = default;
};

// The current list; a text restored from the state file is read on first
// use. Stores nothing when there is no entry.
std::vector<Core::Window> readUrgents(Core::X& x);

}  // namespace Kestil::Hooks::UrgencyHook
