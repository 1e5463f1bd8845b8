/*
 * Gives the text forms their ordinary functions and builds the failures that actions throw.
 * Showing and reading a type go through the same form object, so the two follow one description.
 */
#include "Kestil/Core/Values.hpp"

#include <cstring>

namespace Kestil::Core {

void showsPrec(std::string& out, int prec, const Rectangle& r) { rectangleForm.show(out, prec, r); }
void showsPrec(std::string& out, int prec, ScreenId s) { screenIdForm.show(out, prec, s); }
void showsPrec(std::string& out, int prec, const ScreenDetail& d) { screenDetailForm.show(out, prec, d); }
TextForm::Readings<Rectangle> readRectangle(int prec, TextForm::Input in) { return rectangleForm.read(prec, in); }
TextForm::Readings<ScreenId> readScreenId(int prec, TextForm::Input in) { return screenIdForm.read(prec, in); }
TextForm::Readings<ScreenDetail> readScreenDetail(int prec, TextForm::Input in) {
  return screenDetailForm.read(prec, in);
}

Failure userError(const std::string& message) { return Failure("user error (" + message + ")"); }

Failure ioError(const std::string& what, int err) { return Failure(what + ": " + std::strerror(err)); }

// catchX passes an ExitRequest on without restoring the state or running its fallback.
void exitWith(int status) { throw ExitRequest{status}; }

}  // namespace Kestil::Core
