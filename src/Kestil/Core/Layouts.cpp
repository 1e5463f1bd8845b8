/*
 * Passes calls from a boxed layout to the value inside it and supplies the default steps of a
 * layout run. By default the value's runLayout picks doLayout or emptyWorkspaceLayout, and
 * doLayout asks pureLayout for the rectangles. A replacement comes back as a bare value and is
 * boxed again with the same parser.
 */
#include "Kestil/Core/Layouts.hpp"

#include <X11/Xlib.h>

namespace Kestil::Core {

SomeMessage eventMessage(const XEvent& e) { return SomeMessage(eventTypeId, std::make_shared<const XEvent>(e)); }

// The result points into the message's shared value, so it must not outlive the last copy of that
// message.
const XEvent* castEvent(const SomeMessage& m) {
  return m.typeId() == eventTypeId ? static_cast<const XEvent*>(m.value()) : nullptr;
}

LayoutResult LayoutClass::runLayout(X& x, const std::string&, const std::optional<StackSet::Stack<Window>>& stack,
                                    const Rectangle& r) const {
  return stack ? doLayout(x, r, *stack) : emptyWorkspaceLayout(x, r);
}

LayoutResult LayoutClass::doLayout(X&, const Rectangle& r, const StackSet::Stack<Window>& s) const {
  return {pureLayout(r, s), nullptr};
}

WindowRects LayoutClass::pureLayout(const Rectangle& r, const StackSet::Stack<Window>& s) const {
  return {{s.focus, r}};
}

LayoutResult LayoutClass::emptyWorkspaceLayout(X&, const Rectangle&) const { return {}; }

LayoutPtr LayoutClass::pureMessage(const SomeMessage&) const { return nullptr; }

std::pair<WindowRects, std::optional<Layout>> Layout::runLayout(X& x, const WindowWorkspace& w,
                                                                const Rectangle& r) const {
  LayoutResult res = value_->runLayout(x, w.tag, w.stack, r);
  std::optional<Layout> next;
  if (res.replacement) next.emplace(std::move(res.replacement), parser_);
  return {std::move(res.rects), std::move(next)};
}

std::optional<Layout> Layout::handleMessage(X& x, const SomeMessage& m) const {
  LayoutPtr next = value_->handleMessage(x, m);
  if (!next) return std::nullopt;
  return Layout(std::move(next), parser_);
}

std::string Layout::description() const { return value_->description(); }

void Layout::showsPrec(std::string& out, int) const { value_->showsPrec(out, 0); }

std::string Layout::show() const {
  std::string out;
  showsPrec(out, 0);
  return out;
}

bool Layout::operator==(const Layout& o) const {
  // The same pointer settles it without printing; otherwise two separate values are equal when
  // type and printed text agree.
  return value_ == o.value_ || (value_->typeId() == o.value_->typeId() && show() == o.show());
}

TextForm::Readings<Layout> readsLayout(const Layout& templ, std::string_view text) {
  TextForm::Readings<Layout> out;
  // Every reading keeps its unread rest for the caller to check; text that does not parse gives an
  // empty list.
  for (auto& [v, rest] : templ.parser()(0, text)) out.emplace_back(Layout(std::move(v), templ.parser()), rest);
  return out;
}

}  // namespace Kestil::Core
