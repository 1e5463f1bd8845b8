// Extension state: the interface of a value kept under its type's name,
// live or persistent.
#pragma once

#include <concepts>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Kestil/Core/Records.hpp"

namespace Kestil::Core {

// ---- extension state --------------------------------------------------
// An extension type E declares
//   static constexpr TypeId typeId;           key: typeId.name
//   static E initialValue();
//   static std::shared_ptr<const ExtensionValue> extensionType(E v);
//     returning StateExtension<E> or PersistentExtension<E>
// and, when persistent, showsPrec/readsPrec as static members.
class ExtensionValue {
 public:
  virtual ~ExtensionValue() = default;
  virtual TypeId typeId() const = 0;
  virtual bool persistent() const = 0;
  // The printed value of a persistent extension.
  virtual std::string show() const = 0;
};

template <class E>
class StateExtension : public ExtensionValue {
 public:
  explicit StateExtension(E v) : value(std::move(v)) {}
  TypeId typeId() const override { return E::typeId; }
  bool persistent() const override { return false; }
  std::string show() const override { return {}; }
  E value;
};

template <class E>
class PersistentExtension : public ExtensionValue {
 public:
  explicit PersistentExtension(E v) : value(std::move(v)) {
    // Here, not in the class: E is often still incomplete where the class is.
    static_assert(requires(std::string& out, const E& e) {
      E::showsPrec(out, 0, e);
      { E::readsPrec(0, TextForm::Input{}) } -> std::same_as<TextForm::Readings<E>>;
    }, "a persistent extension type prints and reads its text form");
  }
  TypeId typeId() const override { return E::typeId; }
  bool persistent() const override { return true; }
  std::string show() const override {
    std::string out;
    E::showsPrec(out, 0, value);
    return out;
  }
  E value;
};

// The tags of workspaces that an extension parks windows on: pairing the
// workspaces with changed screens gives none of them to a screen. Saved
// with the window set, so that a restart into other screens knows them
// before the extension has run; an extension marks its workspaces again in
// every process, before it parks anything there.
struct ParkingWorkspaces {
  std::set<std::string> tags;

  static constexpr TypeId typeId{"Kestil.Core", "ParkingWorkspaces"};
  static constexpr auto textForm() {
    return TextForm::recordForm<ParkingWorkspaces>(
        "ParkingWorkspaces",
        TextForm::member("tags", &ParkingWorkspaces::tags, TextForm::setForm(TextForm::stringForm)));
  }
  static ParkingWorkspaces initialValue() { return {}; }
  static std::shared_ptr<const ExtensionValue> extensionType(ParkingWorkspaces v) {
    return std::make_shared<const PersistentExtension<ParkingWorkspaces>>(std::move(v));
  }
  static void showsPrec(std::string& out, int prec, const ParkingWorkspaces& v) { textForm().show(out, prec, v); }
  static TextForm::Readings<ParkingWorkspaces> readsPrec(int prec, TextForm::Input in) {
    return textForm().read(prec, in);
  }
  bool operator==(const ParkingWorkspaces&) const = default;
};

// The marked tags, also while they are still the saved text; none when
// nothing is marked or the text does not read.
std::set<std::string> parkingWorkspaces(const XState& s);

}  // namespace Kestil::Core
