// The values of the X binding at the widths the records store, their text
// forms, and the failures of actions.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Kestil/TextForm.hpp"

struct _XDisplay;
union _XEvent;

namespace Kestil::Core {

// ---- values of the X binding, at the widths the records store ----------
using Display = ::_XDisplay;
using XEvent = ::_XEvent;
using Window = std::uint64_t;  // 0 is None
using Atom = std::uint64_t;
using KeySym = std::uint64_t;
using KeyMask = std::uint32_t;
using Button = std::uint32_t;
using Pixel = std::uint64_t;
using EventMask = std::uint64_t;
using Position = std::int32_t;
using Dimension = std::uint32_t;

struct Rectangle {
  Position rect_x = 0;
  Position rect_y = 0;
  Dimension rect_width = 0;
  Dimension rect_height = 0;
  bool operator==(const Rectangle&) const = default;
};

// The attributes of a window as the engine reads them (XGetWindowAttributes).
struct WindowAttributes {
  Position x = 0, y = 0;
  std::int32_t width = 0, height = 0, border_width = 0;
  std::int32_t map_state = 0;  // IsUnmapped 0, IsUnviewable 1, IsViewable 2
  bool override_redirect = false;
  std::uint64_t colormap = 0;
  EventMask your_event_mask = 0;
};

struct ScreenId {
  std::int64_t value = 0;
  auto operator<=>(const ScreenId&) const = default;
};

struct ScreenDetail {
  Rectangle screenRect;
  bool operator==(const ScreenDetail&) const = default;
};

// Rectangle {rect_x = 0, rect_y = 0, rect_width = 1920, rect_height = 1080}
inline constexpr auto rectangleForm = TextForm::recordForm<Rectangle>(
    "Rectangle", TextForm::member("rect_x", &Rectangle::rect_x, TextForm::integerForm<Position>),
    TextForm::member("rect_y", &Rectangle::rect_y, TextForm::integerForm<Position>),
    TextForm::member("rect_width", &Rectangle::rect_width, TextForm::integerForm<Dimension>),
    TextForm::member("rect_height", &Rectangle::rect_height, TextForm::integerForm<Dimension>));
// S 0
inline constexpr auto screenIdForm = TextForm::applyForm<ScreenId>(
    "S", TextForm::argument(&ScreenId::value, TextForm::integerForm<std::int64_t>));
// SD {screenRect = Rectangle {...}}
inline constexpr auto screenDetailForm = TextForm::recordForm<ScreenDetail>(
    "SD", TextForm::member("screenRect", &ScreenDetail::screenRect, rectangleForm));

// The same forms as functions, compiled once.
void showsPrec(std::string& out, int prec, const Rectangle& r);
void showsPrec(std::string& out, int prec, ScreenId s);
void showsPrec(std::string& out, int prec, const ScreenDetail& d);
TextForm::Readings<Rectangle> readRectangle(int prec, TextForm::Input in);
TextForm::Readings<ScreenId> readScreenId(int prec, TextForm::Input in);
TextForm::Readings<ScreenDetail> readScreenDetail(int prec, TextForm::Input in);

// ---- failures ---------------------------------------------------------
// Every failure of an action is a std::exception whose what() is its text
// form. The request to exit is deliberately not a std::exception, so only
// the guards that must pass it on (and the top level) ever see it.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// "user error (" message ")"
Failure userError(const std::string& message);
// A failed system call: what + ": " + the description of err.
Failure ioError(const std::string& what, int err);

struct ExitRequest {
  int status = 0;
};
[[noreturn]] void exitWith(int status);

}  // namespace Kestil::Core
