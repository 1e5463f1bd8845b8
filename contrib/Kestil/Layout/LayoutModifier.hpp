// Wraps a modifier value around an inner layout so that the pair is one
// layout: the modifier may change the rectangle the inner layout gets, the
// rectangles it returns, the messages it sees and its description.
//
// A modifier type M derives from LayoutModifier<M>, overrides (hides) only
// the operations it changes, and has
//   static constexpr Core::TypeId typeId;
// and its text form: either declared once from its fields,
//   static constexpr auto textForm() { return TextForm::recordForm<M>(...); }
// or written as
//   void showsPrec(std::string& out, int prec) const;
//   static TextForm::Readings<M> readsPrec(int prec, TextForm::Input in);
// The defaults call the modifier's own versions of the operations they name.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Kestil/Core.hpp"
#include "Kestil/TextForm.hpp"

namespace Kestil::Layout::LayoutModifier {

using Core::LayoutClass;
using Core::LayoutPtr;
using Core::Rectangle;
using Core::SomeMessage;
using Core::Window;
using Core::WindowRects;
using Core::X;
using WindowStack = StackSet::Stack<Window>;

// The workspace a modifier's layout run sees: same tag and stack, the inner
// layout in place of the modified one. It refers to the caller's values.
template <class L>
struct InnerWorkspace {
  const std::string& tag;
  const L& layout;
  const std::optional<WindowStack>& stack;
};

// The window rectangles of an inner layout run and its replacement (none
// when null).
template <class L>
struct InnerResult {
  WindowRects rects;
  std::shared_ptr<const L> replacement;
};

// The inner layout's own run. A replacement of another type than L is a
// fault of the inner layout, raised as a failure.
template <class L>
InnerResult<L> runInner(X& x, const InnerWorkspace<L>& w, const Rectangle& r);
template <class L>
std::shared_ptr<const L> handleInner(X& x, const L& l, const SomeMessage& m);

// What a modifier answers to a message: nothing, a new modifier value, or
// the message rewritten for the inner layout (at most one of the two).
template <class M>
struct MessOrModifier {
  std::optional<M> modifier;
  std::optional<SomeMessage> message;
};

bool isReleaseMessage(const SomeMessage& m);  // Hide or ReleaseResources
std::optional<int> eventType(const SomeMessage& m);  // of a broadcast X event

// The fields the shipped layouts and modifiers have beyond TextForm's own.
using Core::rectangleForm;
inline constexpr auto windowForm = TextForm::integerForm<Window>;
inline constexpr auto windowsForm = TextForm::listForm(windowForm);

template <class M>
class LayoutModifier {
 public:
  template <class L>
  InnerResult<L> modifyLayout(X& x, const InnerWorkspace<L>& w, const Rectangle& r) const {
    return runInner(x, w, r);
  }
  template <class L>
  std::pair<InnerResult<L>, std::optional<M>> modifyLayoutWithUpdate(X& x, const InnerWorkspace<L>& w,
                                                                     const Rectangle& r) const {
    return {self().modifyLayout(x, w, r), std::nullopt};
  }
  std::optional<M> handleMess(X& x, const SomeMessage& m) const {
    if (isReleaseMessage(m)) {
      self().releaseModifier(x);
      return std::nullopt;
    }
    return self().pureMess(m);
  }
  MessOrModifier<M> handleMessOrMaybeModifyIt(X& x, const SomeMessage& m) const {
    return {self().handleMess(x, m), std::nullopt};
  }
  // The X event types (XEvent::type) the modifier's handlers look at; a
  // layer passes the others on untouched. Said nowhere, it is offered all.
  static constexpr bool wantsEvent(int) { return true; }
  std::optional<M> pureMess(const SomeMessage&) const { return std::nullopt; }
  std::pair<WindowRects, std::optional<M>> redoLayout(X&, const Rectangle& r,
                                                      const std::optional<WindowStack>& s,
                                                      const WindowRects& rects) const {
    return self().pureModifier(r, s, rects);
  }
  std::pair<WindowRects, std::optional<M>> pureModifier(const Rectangle&, const std::optional<WindowStack>&,
                                                        const WindowRects& rects) const {
    return {rects, std::nullopt};
  }
  void releaseModifier(X&) const {}
  std::string modifierDescription() const { return {}; }
  std::string modifyDescription(const LayoutClass& inner) const {
    std::string name = self().modifierDescription();
    if (name.empty()) return inner.description();
    return name + " " + inner.description();
  }
  // Out of line, so that a shipped modifier's header can declare them
  // instantiated once in its own source (extern template).
  void showsPrec(std::string& out, int prec) const;
  static TextForm::Readings<M> readsPrec(int prec, TextForm::Input in);
  // The base holds nothing, so modifiers can default their comparison.
  bool operator==(const LayoutModifier&) const { return true; }

 private:
  const M& self() const { return static_cast<const M&>(*this); }
};

// Whether a layout of type L may answer an X event of this type: yes,
// unless L says otherwise with a static wantsEvent(int).
template <class L>
constexpr bool layoutWantsEvent(int type) {
  if constexpr (requires { { L::wantsEvent(type) } -> std::convertible_to<bool>; }) return L::wantsEvent(type);
  else return true;
}

// "ModifiedLayout" M L for the identities of M and L.
std::string modifiedTypeName(Core::TypeId modifier, Core::TypeId inner);
inline constexpr std::string_view moduleName = "Kestil.Layout.LayoutModifier";

// One modifier value and one inner layout, itself a layout.
template <class M, class L>
class ModifiedLayout : public LayoutClass {
 public:
  ModifiedLayout(M m, L l) : modifier_(std::move(m)), inner_(std::make_shared<const L>(std::move(l))) {}
  ModifiedLayout(M m, std::shared_ptr<const L> l) : modifier_(std::move(m)), inner_(std::move(l)) {}

  const M& modifier() const { return modifier_; }
  const L& inner() const { return *inner_; }

  // "ModifiedLayout" modifier inner.
  static constexpr auto textForm() {
    return TextForm::applyForm<ModifiedLayout>("ModifiedLayout",
                                               TextForm::argument(&ModifiedLayout::modifier, TextForm::ownForm<M>),
                                               TextForm::argument(&ModifiedLayout::inner, TextForm::ownForm<L>));
  }
  void showsPrec(std::string& out, int prec) const override { textForm().show(out, prec, *this); }
  static TextForm::Readings<ModifiedLayout> readsPrec(int prec, TextForm::Input in) {
    return textForm().read(prec, in);
  }

  Core::TypeId typeId() const override {
    static const std::string name = modifiedTypeName(M::typeId, inner_->typeId());
    return {moduleName, name};
  }

  Core::LayoutResult runLayout(X& x, const std::string& tag, const std::optional<WindowStack>& stack,
                               const Rectangle& r) const override {
    const InnerWorkspace<L> w{tag, *inner_, stack};
    auto [first, m1] = modifier_.modifyLayoutWithUpdate(x, w, r);
    const M& used = m1 ? *m1 : modifier_;
    auto [rects, m2] = used.redoLayout(x, r, stack, first.rects);
    std::optional<M>& changed = m2 ? m2 : m1;
    LayoutPtr replacement;
    if (changed)
      replacement = std::make_shared<const ModifiedLayout>(std::move(*changed),
                                                           first.replacement ? first.replacement : inner_);
    else if (first.replacement)
      replacement = std::make_shared<const ModifiedLayout>(modifier_, std::move(first.replacement));
    return {std::move(rects), std::move(replacement)};
  }

  static bool wantsEvent(int type) { return M::wantsEvent(type) || layoutWantsEvent<L>(type); }
  bool looksAtEvent(int type) const override { return wantsEvent(type); }

  LayoutPtr handleMessage(X& x, const SomeMessage& m) const override {
    // Every workspace's chain hears every broadcast event: what no layer
    // looks at costs one test, and a layer that does not look at it is
    // passed by.
    const std::optional<int> type = eventType(m);
    if (type && !M::wantsEvent(*type)) {
      std::shared_ptr<const L> next = passOn(x, m, type);
      return next ? std::make_shared<const ModifiedLayout>(modifier_, std::move(next)) : nullptr;
    }
    MessOrModifier<M> answer = modifier_.handleMessOrMaybeModifyIt(x, m);
    std::shared_ptr<const L> next =
        answer.message ? passOn(x, *answer.message, eventType(*answer.message)) : passOn(x, m, type);
    if (answer.modifier)
      return std::make_shared<const ModifiedLayout>(std::move(*answer.modifier), next ? next : inner_);
    if (next) return std::make_shared<const ModifiedLayout>(modifier_, std::move(next));
    return nullptr;
  }

  std::string description() const override { return modifier_.modifyDescription(*inner_); }

 private:
  // The inner layout's answer to m (an X event of this type, if any); none,
  // without asking, to an event it does not look at.
  std::shared_ptr<const L> passOn(X& x, const SomeMessage& m, std::optional<int> type) const {
    if (type && !layoutWantsEvent<L>(*type)) return nullptr;
    return handleInner(x, *inner_, m);
  }

  M modifier_;
  std::shared_ptr<const L> inner_;
};

template <class M, class L>
ModifiedLayout<M, L> modified(M m, L l) {
  return ModifiedLayout<M, L>(std::move(m), std::move(l));
}

// ---- templates ----

template <class M>
void LayoutModifier<M>::showsPrec(std::string& out, int prec) const {
  M::textForm().show(out, prec, self());
}
template <class M>
TextForm::Readings<M> LayoutModifier<M>::readsPrec(int prec, TextForm::Input in) {
  return M::textForm().read(prec, in);
}

[[noreturn]] void wrongReplacement(Core::TypeId expected, Core::TypeId got);

template <class L>
std::shared_ptr<const L> asInner(const L& l, LayoutPtr p) {
  if (!p) return nullptr;
  auto typed = std::dynamic_pointer_cast<const L>(p);
  if (!typed) wrongReplacement(l.typeId(), p->typeId());
  return typed;
}

template <class L>
InnerResult<L> runInner(X& x, const InnerWorkspace<L>& w, const Rectangle& r) {
  Core::LayoutResult res = w.layout.runLayout(x, w.tag, w.stack, r);
  return {std::move(res.rects), asInner(w.layout, std::move(res.replacement))};
}

template <class L>
std::shared_ptr<const L> handleInner(X& x, const L& l, const SomeMessage& m) {
  return asInner(l, l.handleMessage(x, m));
}

}  // namespace Kestil::Layout::LayoutModifier
