// Messages to layouts, the layout interface and its box, and the layout
// declared once.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Kestil/Core/Records.hpp"

namespace Kestil::Core {

// ---- messages ---------------------------------------------------------
// A message type declares `static constexpr TypeId typeId{module, name};`.
class SomeMessage {
 public:
  template <class M>
  explicit SomeMessage(M m) : id_(M::typeId), value_(std::make_shared<const M>(std::move(m))) {}
  SomeMessage(TypeId id, std::shared_ptr<const void> value) : id_(id), value_(std::move(value)) {}
  TypeId typeId() const { return id_; }
  const void* value() const { return value_.get(); }

 private:
  TypeId id_;
  std::shared_ptr<const void> value_;
};

template <class M>
const M* castMessage(const SomeMessage& m) {
  return m.typeId() == M::typeId ? static_cast<const M*>(m.value()) : nullptr;
}

struct LayoutMessages {
  enum Value { Hide, ReleaseResources } value;
  static constexpr TypeId typeId{"Kestil.Core", "LayoutMessages"};
  bool operator==(const LayoutMessages&) const = default;
};

// X events travel to layouts boxed with this identity.
inline constexpr TypeId eventTypeId{"Kestil.Core", "Event"};
SomeMessage eventMessage(const XEvent& e);
const XEvent* castEvent(const SomeMessage& m);

// ---- layouts ----------------------------------------------------------
class LayoutClass;
using LayoutPtr = std::shared_ptr<const LayoutClass>;
using WindowRects = std::vector<std::pair<Window, Rectangle>>;

struct LayoutResult {
  WindowRects rects;
  LayoutPtr replacement;  // none when null
};

// A layout value. Implementations are immutable; a change is a new value
// returned as a replacement.
class LayoutClass {
 public:
  virtual ~LayoutClass() = default;
  virtual void showsPrec(std::string& out, int prec) const = 0;
  virtual TypeId typeId() const = 0;
  virtual LayoutResult runLayout(X& x, const std::string& tag,
                                 const std::optional<StackSet::Stack<Window>>& stack,
                                 const Rectangle& r) const;
  virtual LayoutResult doLayout(X& x, const Rectangle& r, const StackSet::Stack<Window>& s) const;
  virtual WindowRects pureLayout(const Rectangle& r, const StackSet::Stack<Window>& s) const;
  virtual LayoutResult emptyWorkspaceLayout(X& x, const Rectangle& r) const;
  virtual LayoutPtr handleMessage(X& x, const SomeMessage& m) const = 0;
  // Whether handleMessage may do anything with an X event of this type:
  // a broadcast skips the guard and the copies for a chain that would not.
  virtual bool looksAtEvent(int /*type*/) const { return true; }
  virtual LayoutPtr pureMessage(const SomeMessage& m) const;
  virtual std::string description() const = 0;
};

using LayoutParser = TextForm::ReadsPrec<LayoutPtr>;

// The box every workspace holds: a layout value with its type's parser.
class Layout {
 public:
  Layout(LayoutPtr value, LayoutParser parser) : value_(std::move(value)), parser_(std::move(parser)) {}
  // Boxes a value of a layout type L that has `static Readings<L> readsPrec(int, Input)`.
  template <class L>
  static Layout box(L value);

  std::pair<WindowRects, std::optional<Layout>> runLayout(X& x, const WindowWorkspace& w,
                                                          const Rectangle& r) const;
  std::optional<Layout> handleMessage(X& x, const SomeMessage& m) const;
  std::string description() const;
  void showsPrec(std::string& out, int prec) const;  // the held value's form, nothing around it
  std::string show() const;
  const LayoutPtr& value() const { return value_; }
  const LayoutParser& parser() const { return parser_; }
  bool operator==(const Layout& o) const;  // same type, same text

 private:
  LayoutPtr value_;
  LayoutParser parser_;
};

TextForm::Readings<Layout> readsLayout(const Layout& templ, std::string_view text);

// A layout type declared once. L derives from DeclaredLayout<L> and declares
//   static constexpr TypeId layoutId{module, name};
// and, when it has parameters, `auto fields() const` returning std::tie of
// its integer or text members, with a constructor taking them in that order.
// Its identity, description (the name) and text form (the name, followed by
// the fields as constructor arguments) all follow from that; it answers
// messages through pureMessage. A layout with a record as its text form
// declares `static auto textForm()` (a TextForm::recordForm) instead.
template <class L>
class DeclaredLayout : public LayoutClass {
 public:
  TypeId typeId() const override { return L::layoutId; }
  std::string description() const override { return std::string(L::layoutId.name); }
  LayoutPtr handleMessage(X&, const SomeMessage& m) const override { return pureMessage(m); }
  void showsPrec(std::string& out, int prec) const override;
  static TextForm::Readings<L> readsPrec(int prec, TextForm::Input in);
};

// The same record with its layout boxed.
template <class L>
XConfig<Layout> boxLayout(const XConfig<L>& c);

// ---- template definitions ---------------------------------------------

template <class L>
Layout Layout::box(L value) {
  static_assert(std::is_base_of_v<LayoutClass, L>, "a layout implements LayoutClass");
  LayoutParser parser = [](int prec, TextForm::Input in) {
    TextForm::Readings<LayoutPtr> out;
    for (auto& [v, rest] : L::readsPrec(prec, in))
      out.emplace_back(std::make_shared<const L>(std::move(v)), rest);
    return out;
  };
  return Layout(std::make_shared<const L>(std::move(value)), std::move(parser));
}

namespace declared {

template <class L>
concept HasFields = requires(const L& l) { l.fields(); };
template <class L>
concept HasTextForm = requires { L::textForm(); };

template <class T>
void showField(std::string& out, int prec, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) TextForm::showString(out, v);
  else TextForm::showInteger(out, prec, v);
}

template <class T>
TextForm::Readings<T> readField(int prec, TextForm::Input in) {
  if constexpr (std::is_same_v<T, std::string>) return TextForm::readString(prec, in);
  else return TextForm::readIntegral<T>(prec, in);
}

template <class... Ts>
std::vector<std::pair<std::tuple<Ts...>, TextForm::Input>> readFields(TextForm::Input in) {
  if constexpr (sizeof...(Ts) == 0) {
    return {{std::tuple<>{}, in}};
  } else {
    return [&]<class T, class... Rest>(std::type_identity<std::tuple<T, Rest...>>) {
      std::vector<std::pair<std::tuple<Ts...>, TextForm::Input>> out;
      for (auto& [v, r] : readField<T>(11, in))
        for (auto& [rest, r2] : readFields<Rest...>(r)) out.emplace_back(std::tuple_cat(std::tuple<T>(v), rest), r2);
      return out;
    }(std::type_identity<std::tuple<Ts...>>{});
  }
}

template <class Tuple>
struct Values;
template <class... Ts>
struct Values<std::tuple<Ts...>> {
  static auto read(TextForm::Input in) { return readFields<std::remove_cvref_t<Ts>...>(in); }
};

}  // namespace declared

template <class L>
void DeclaredLayout<L>::showsPrec(std::string& out, int prec) const {
  if constexpr (declared::HasTextForm<L>) {
    L::textForm().show(out, prec, static_cast<const L&>(*this));
  } else if constexpr (declared::HasFields<L>) {
    TextForm::ApplyShows a(out, prec, L::layoutId.name);
    std::apply([&](const auto&... f) { (a.arg([](std::string& o, int p, const auto& v) { declared::showField(o, p, v); }, f), ...); },
               static_cast<const L&>(*this).fields());
    a.end();
  } else {
    out += L::layoutId.name;
  }
}

template <class L>
TextForm::Readings<L> DeclaredLayout<L>::readsPrec(int prec, TextForm::Input in) {
  if constexpr (declared::HasTextForm<L>) return L::textForm().read(prec, in);
  else return TextForm::enclosable(prec, in, [](int p, TextForm::Input in) {
    TextForm::Readings<L> out;
    if constexpr (declared::HasFields<L>) {
      using Fields = decltype(std::declval<const L&>().fields());
      if (auto rest = TextForm::applyStart(p, in, L::layoutId.name))
        for (auto& [values, r] : declared::Values<Fields>::read(*rest)) out.emplace_back(std::make_from_tuple<L>(values), r);
    } else if (auto rest = TextForm::ident(in, L::layoutId.name)) {
      out.emplace_back(L(), *rest);
    }
    return out;
  });
}

template <class L>
XConfig<Layout> boxLayout(const XConfig<L>& c) {
  if constexpr (std::is_same_v<L, Layout>) return c;
  else return withLayoutDefinition(c, Layout::box(c.layoutDefinition));
}

}  // namespace Kestil::Core
