// The list of windows that asked for attention, kept across restarts so that
// the status line can mark the workspaces holding them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Hooks::UrgencyHook {

// Persistent. Text form "Urgents {fromUrgents = [1,2,3]}"; ids in stored
// order, duplicates kept. The reader refuses an id outside unsigned 64 bits
// rather than wrapping it round to another window.
struct Urgents : Util::ExtensibleState::Persistent<Urgents> {
  std::vector<Core::Window> fromUrgents;

  Urgents(std::vector<Core::Window> ids = {}) : fromUrgents(std::move(ids)) {}
  static constexpr Core::TypeId typeId{"Kestil.Hooks.UrgencyHook", "Urgents"};
  static constexpr auto textForm() {
    return TextForm::recordForm<Urgents>(
        "Urgents", TextForm::member("fromUrgents", &Urgents::fromUrgents,
                                    TextForm::listForm(TextForm::exactIntegerForm<Core::Window>)));
  }
  bool operator==(const Urgents&) const = default;
};

// The current list; a text restored from the state file is read on first
// use. Stores nothing when there is no entry.
std::vector<Core::Window> readUrgents(Core::X& x);

}  // namespace Kestil::Hooks::UrgencyHook
