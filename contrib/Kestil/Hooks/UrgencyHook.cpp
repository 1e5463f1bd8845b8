#include "Kestil/Hooks/UrgencyHook.hpp"

#include "Kestil/Util/ExtensibleState.hpp"

namespace Kestil::Hooks::UrgencyHook {

namespace TF = Kestil::TextForm;

namespace {

static_assert(sizeof(unsigned long) == sizeof(Core::Window), "get_ui yields a whole window id");

// A window id that does not fit is no reading: wrapping it round would name
// some other window.
TF::Readings<Core::Window> readWindowId(int prec, TF::Input in) {
  TF::Readings<Core::Window> out;
  for (auto& [n, rest] : TF::readInteger(prec, in))
    if (sgn(n) >= 0 && n.fits_ulong_p()) out.emplace_back(n.get_ui(), rest);
  return out;
}

}  // namespace

std::shared_ptr<const Core::ExtensionValue> Urgents::extensionType(Urgents u) {
  return std::make_shared<Core::PersistentExtension<Urgents>>(std::move(u));
}

void Urgents::showsPrec(std::string& out, int prec, const Urgents& u) {
  TF::RecordShows(out, prec, "Urgents")
      .field(
          "fromUrgents",
          [](std::string& o, int, const std::vector<Core::Window>& ws) {
            TF::showList(o, ws, [](std::string& o2, int p, Core::Window w) { TF::showInteger(o2, p, w); });
          },
          u.fromUrgents)
      .end();
}

TF::Readings<Urgents> Urgents::readsPrec(int prec, TF::Input in) {
  return TF::enclosable<Urgents>(prec, in, [](int p, TF::Input in) {
    TF::Readings<Urgents> out;
    auto start = TF::recordStart(p, in, "Urgents");
    if (!start) return out;
    auto list = [](int q, TF::Input i) { return TF::readList(q, i, readWindowId); };
    for (auto& [ws, rest] : TF::field(*start, "fromUrgents", list))
      if (auto end = TF::recordEnd(rest)) out.push_back({Urgents{std::move(ws)}, *end});
    return out;
  });
}

std::vector<Core::Window> readUrgents(Core::X& x) {
  return Util::ExtensibleState::gets<Urgents>(x, [](const Urgents& u) { return u.fromUrgents; });
}

}  // namespace Kestil::Hooks::UrgencyHook
