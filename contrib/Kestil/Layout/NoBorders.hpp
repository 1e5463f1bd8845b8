// Takes the border off the windows a policy finds it unnecessary for (and
// off those a rule names), and gives it back once they no longer qualify.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kestil/Core.hpp"
#include "Kestil/Layout/LayoutModifier.hpp"
#include "Kestil/TextForm.hpp"

namespace Kestil::Layout::NoBorders {

using Core::Rectangle;
using Core::SomeMessage;
using Core::Window;
using Core::WindowRects;
using Core::WindowStackSet;
using LayoutModifier::WindowStack;

// How Combine joins the windows of its two policies.
enum class With { Union, Difference, Intersection };

// The policy: which windows lose their border at a layout run.
struct Ambiguity {
  enum Kind {
    Combine,
    OnlyLayoutFloatBelow,
    OnlyLayoutFloat,
    OnlyScreenFloat,
    Never,
    EmptyScreen,
    OtherIndicated,
    OnlyFloat,
    Screen,
  };
  Kind kind = OnlyScreenFloat;
  // Combine only.
  With with = With::Union;
  std::shared_ptr<const Ambiguity> first, second;

  static Ambiguity combine(With w, Ambiguity a, Ambiguity b);
  bool operator==(const Ambiguity& o) const;
};
void showsPrec(std::string& out, int prec, const Ambiguity& a);
TextForm::Readings<Ambiguity> readAmbiguity(int prec, TextForm::Input in);

// The windows a policy strips, from the window set, the layout rectangle,
// the run's stack and the rectangles its inner layout produced.
std::vector<Window> hiddens(const Ambiguity& policy, const WindowStackSet& ws, const Rectangle& layoutRect,
                            const std::optional<WindowStack>& stack, const WindowRects& rects);

// A policy type the border pass can decide with.
template <class P>
concept SetsAmbiguous = requires(const P& p, const WindowStackSet& ws, const Rectangle& r,
                                 const std::optional<WindowStack>& s, const WindowRects& rs) {
  { hiddens(p, ws, r, s, rs) } -> std::same_as<std::vector<Window>>;
};

// The list rules (windows compare by id).
bool inList(const std::vector<Window>& xs, Window w);
// Each entry of ys in turn removes the first equal entry of xs.
std::vector<Window> listMinus(const std::vector<Window>& xs, const std::vector<Window>& ys);
// xs, then the entries of ys not in xs, each once.
std::vector<Window> listPlus(const std::vector<Window>& xs, const std::vector<Window>& ys);
// The entries of xs that are in ys, in xs's order.
std::vector<Window> listCommon(const std::vector<Window>& xs, const std::vector<Window>& ys);

// Per-window border rules: true keeps the border, false takes it off.
struct BorderMessage {
  struct HasBorder {
    bool keeps;
    Window window;
  };
  struct ClearBorderOverride {
    Window window;
  };
  std::variant<HasBorder, ClearBorderOverride> value;
  static constexpr Core::TypeId typeId{"Kestil.Layout.NoBorders", "BorderMessage"};
};
SomeMessage hasBorder(bool keeps, Window w);

struct ConfigurableBorder : LayoutModifier::LayoutModifier<ConfigurableBorder> {
  Ambiguity _generateHidden;
  std::vector<Window> alwaysHidden;
  std::vector<Window> neverHidden;
  std::vector<Window> currentHidden;

  static constexpr Core::TypeId typeId{"Kestil.Layout.NoBorders", "ConfigurableBorder"};
  bool operator==(const ConfigurableBorder& o) const {
    return _generateHidden == o._generateHidden && alwaysHidden == o.alwaysHidden &&
           neverHidden == o.neverHidden && currentHidden == o.currentHidden;
  }

  // The rules of BorderMessage; a destroyed window also leaves every list,
  // so a reused id inherits nothing and the lists do not grow for ever.
  std::optional<ConfigurableBorder> pureMess(const SomeMessage& m) const;
  static bool wantsEvent(int type);  // DestroyNotify
  // Sets the border widths of the run's decision, for shown windows only;
  // the rectangles pass unchanged.
  std::pair<WindowRects, std::optional<ConfigurableBorder>> redoLayout(Core::X& x, const Rectangle& r,
                                                                       const std::optional<WindowStack>& s,
                                                                       const WindowRects& rects) const;
  // Gives every border this modifier took off back; the record stays.
  void releaseModifier(Core::X& x) const;

  static auto textForm();  // defined in the source, the one place that prints and reads it
};

ConfigurableBorder configurableBorder(Ambiguity policy);

// The one X request of this module, sent through the engine's record of
// what the server has; replaceable so that tests can watch it.
using SetBorderWidth = std::function<void(Core::X&, Window, Core::Dimension)>;
SetBorderWidth& borderWidthRequest();

}  // namespace Kestil::Layout::NoBorders

// Its printer and reader are compiled once, into the library.
extern template class Kestil::Layout::LayoutModifier::LayoutModifier<Kestil::Layout::NoBorders::ConfigurableBorder>;
