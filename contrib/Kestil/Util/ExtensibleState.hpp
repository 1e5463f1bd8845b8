// Typed state that extensions keep between actions, one slot per type in
// XState::extensionStates under the type's name. A slot holds a live value,
// or the text a previous process saved for a persistent type; the text is
// decoded the first time the type is asked for.
//
// An extension type E supplies what Core's ExtensionValue describes: a
// typeId, initialValue(), extensionType(v) returning StateExtension<E> or
// PersistentExtension<E>, and for persistent types showsPrec/readsPrec; a
// persistent type may take those from its declared text form (Persistent).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Kestil/Core.hpp"
#include "Kestil/Util/PureX.hpp"

namespace Kestil::Util::ExtensibleState {

// What a persistent type needs beyond its fields and typeId, from its text
// form declared once, `static constexpr auto textForm()`:
//   struct Marks : Persistent<Marks> {
//     std::vector<Core::Window> marked;
//     static constexpr Core::TypeId typeId{"Module", "Marks"};
//     static constexpr auto textForm() { return TextForm::recordForm<Marks>(...); }
//   };
// Its initial value is the default-constructed one, unless it declares its own.
template <class E>
struct Persistent {
  static E initialValue() { return E(); }
  static std::shared_ptr<const Core::ExtensionValue> extensionType(E v) {
    return std::make_shared<Core::PersistentExtension<E>>(std::move(v));
  }
  static void showsPrec(std::string& out, int prec, const E& v) { E::textForm().show(out, prec, v); }
  static TextForm::Readings<E> readsPrec(int prec, TextForm::Input in) { return E::textForm().read(prec, in); }
  bool operator==(const Persistent&) const = default;
};

namespace detail {

void store(Core::XState& s, const std::string& key, std::shared_ptr<const Core::ExtensionValue> v);

template <class E>
const std::string& key() {
  static const std::string k(E::typeId.name);
  return k;
}

// Which wrapper a type uses does not depend on the value.
template <class E>
bool isPersistent() {
  static const bool persistent = E::extensionType(E::initialValue())->persistent();
  return persistent;
}

template <class E>
const E* liveValue(const Core::ExtensionValue& v) {
  if (v.typeId() != E::typeId) return nullptr;
  if (auto s = dynamic_cast<const Core::StateExtension<E>*>(&v)) return &s->value;
  // Only a type that prints can be persistent; naming the wrapper of any
  // other would instantiate a printer it does not have (clang does).
  if constexpr (requires(std::string& out, const E& e) { E::showsPrec(out, 0, e); })
    if (auto p = dynamic_cast<const Core::PersistentExtension<E>*>(&v)) return &p->value;
  return nullptr;
}

}  // namespace detail

// Replaces whatever the slot held, also when v equals it.
template <class E>
void put(PureX::XLike auto& x, E v) {
  detail::store(x.state(), detail::key<E>(), E::extensionType(std::move(v)));
}

// The held value; the initial value when the slot is empty or holds another
// type. A saved text of a persistent type is decoded (a single reading in
// all that leaves nothing unread, else the initial value) and stored back live.
template <class E>
E get(PureX::XLike auto& x) {
  const auto& states = *x.state().extensionStates;
  const auto it = states.find(detail::key<E>());
  if (it == states.end()) return E::initialValue();
  if (const auto* live = std::get_if<std::shared_ptr<const Core::ExtensionValue>>(&it->second)) {
    const E* v = *live ? detail::liveValue<E>(**live) : nullptr;
    return v ? *v : E::initialValue();
  }
  if constexpr (requires { E::readsPrec(0, TextForm::Input{}); }) {
    if (detail::isPersistent<E>()) {
      auto readings = E::readsPrec(0, std::get<std::string>(it->second));
      // Stricter than readWhole: a partial reading beside the whole one spoils it too.
      const bool one = readings.size() == 1 && readings.front().second.empty();
      E v = one ? std::move(readings.front().first) : E::initialValue();
      put<E>(x, v);
      return v;
    }
  }
  // A text under the key of a type that is not persistent: kept for later.
  return E::initialValue();
}

template <class E, class F>
auto gets(PureX::XLike auto& x, F&& f) {
  return std::forward<F>(f)(get<E>(x));
}

// f(x, value) -> new value; stored whatever it is.
template <class E, class F>
void modifyM(PureX::XLike auto& x, F&& f) {
  E v = get<E>(x);
  E w = std::forward<F>(f)(x, std::move(v));
  put<E>(x, std::move(w));
}

// f(x, value) -> new value; stored, and true, only when it differs from the
// value read before f ran.
template <class E, class F>
bool modifiedM(PureX::XLike auto& x, F&& f) {
  const E v = get<E>(x);
  E w = std::forward<F>(f)(x, v);
  if (w == v) return false;
  put<E>(x, std::move(w));
  return true;
}

}  // namespace Kestil::Util::ExtensibleState
