#include "Kestil/Core/Values.hpp"

#include <cstring>

namespace Kestil::Core {

// ---- text forms of the per-screen values ----

void showsPrec(std::string& out, int prec, const Rectangle& r) {
  auto num = [](std::string& o, int p, auto n) { TextForm::showInteger(o, p, n); };
  TextForm::RecordShows(out, prec, "Rectangle")
      .field("rect_x", num, r.rect_x)
      .field("rect_y", num, r.rect_y)
      .field("rect_width", num, r.rect_width)
      .field("rect_height", num, r.rect_height)
      .end();
}

void showsPrec(std::string& out, int prec, ScreenId s) {
  TextForm::ApplyShows(out, prec, "S")
      .arg([](std::string& o, int p, std::int64_t n) { TextForm::showInteger(o, p, n); }, s.value)
      .end();
}

void showsPrec(std::string& out, int prec, const ScreenDetail& d) {
  auto rect = [](std::string& o, int p, const Rectangle& r) { showsPrec(o, p, r); };
  TextForm::RecordShows(out, prec, "SD").field("screenRect", rect, d.screenRect).end();
}

TextForm::Readings<Rectangle> readRectangle(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    Readings<Rectangle> out;
    if (auto r = recordStart(p, in, "Rectangle"))
      for (auto& [x, r1] : field(*r, "rect_x", readIntegral<Position>))
        for (auto& [y, r2] : nextField(r1, "rect_y", readIntegral<Position>))
          for (auto& [w, r3] : nextField(r2, "rect_width", readIntegral<Dimension>))
            for (auto& [h, r4] : nextField(r3, "rect_height", readIntegral<Dimension>))
              if (auto e = recordEnd(r4)) out.push_back({Rectangle{x, y, w, h}, *e});
    return out;
  });
}

TextForm::Readings<ScreenId> readScreenId(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    Readings<ScreenId> out;
    if (auto r = applyStart(p, in, "S"))
      for (auto& [n, rest] : readIntegral<std::int64_t>(11, *r)) out.push_back({ScreenId{n}, rest});
    return out;
  });
}

TextForm::Readings<ScreenDetail> readScreenDetail(int prec, TextForm::Input in) {
  using namespace TextForm;
  return enclosable(prec, in, [](int p, Input in) {
    Readings<ScreenDetail> out;
    if (auto r = recordStart(p, in, "SD"))
      for (auto& [rect, r1] : field(*r, "screenRect", readRectangle))
        if (auto e = recordEnd(r1)) out.push_back({ScreenDetail{rect}, *e});
    return out;
  });
}

// ---- failures ----

Failure userError(const std::string& message) { return Failure("user error (" + message + ")"); }

Failure ioError(const std::string& what, int err) { return Failure(what + ": " + std::strerror(err)); }

void exitWith(int status) { throw ExitRequest{status}; }

}  // namespace Kestil::Core
