/*
 * Supplies the default mouse bindings and argument handler of a configuration record. Each binding
 * ends by running raiseFocus over the window set, which raises whatever is focused then, so the
 * clicked window must get the focus first.
 */
#include "Kestil/Config.hpp"

#include "Kestil/Operations.hpp"

namespace Kestil::Config {

using namespace Kestil::Core;
namespace Ops = Kestil::Operations;

namespace {

WindowStackSet raiseFocus(WindowStackSet s) { return StackSet::shiftMaster(std::move(s)); }

}  // namespace

ButtonActionMap mouseBindings(const XConfig<Layout>& conf) {
  using WindowAction = std::function<void(X&, Window)>;
  const KeyMask m = conf.modifierMask;
  return fromList<WindowAction, std::pair<KeyMask, Button>>({
      {{m, 1},
       [](X& x, Window w) {
         Ops::focus(x, w);
         Ops::mouseMoveWindow(x, w);
         Ops::windows(x, raiseFocus);
       }},
      {{m, 2},
       [](X& x, Window w) {
         // Focus and raise form one transformation, so Ops::windows is called once.
         Ops::windows(x, [w](WindowStackSet s) { return raiseFocus(StackSet::focusWindow(w, std::move(s))); });
       }},
      {{m, 3},
       [](X& x, Window w) {
         Ops::focus(x, w);
         Ops::mouseResizeWindow(x, w);
         Ops::windows(x, raiseFocus);
       }},
  });
}

XConfig<Layout> defaultExtraArgsHandler(const std::vector<std::string>& args, XConfig<Layout> conf) {
  // An empty list returns the record unchanged; otherwise the failure quotes all the arguments.
  if (args.empty()) return conf;
  std::string printed;
  TextForm::showList(printed, args, TextForm::showsText);
  throw userError("unrecognized flags:" + printed);
}

}  // namespace Kestil::Config
