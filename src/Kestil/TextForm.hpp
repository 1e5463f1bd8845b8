// The shared printed and parsed text form of every value the state file
// carries: printers append to a string at a precedence, readers yield every
// reading of a prefix together with the input left over.
//
// A reader is any callable `Readings<T>(int prec, Input in)`. Readers skip
// white space before each token, never after the last one, and commit to no
// alternative: every reading is yielded. A record or a constructor applied
// to its arguments is declared once, printer and reader together, as a form
// (TextForm/Forms.hpp); any other grammar rule, such as one of several
// constructors, is written as loops over the readings of its parts, e.g.
//
//   enclosable(prec, in, [&](int p, Input in) {
//     Readings<Mark> out;
//     if (auto r = ident(in, "None")) out.push_back({Mark{}, *r});
//     if (auto r = applyStart(p, in, "At"))
//       for (auto& [n, rest] : readInteger(11, *r)) out.push_back({Mark{n}, rest});
//     return out;
//   });
#pragma once

#include "Kestil/TextForm/Syntax.hpp"
#include "Kestil/TextForm/Forms.hpp"
