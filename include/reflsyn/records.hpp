// The fields of a design as every program writes them, and the writers of CSV, JSON, JSON lines and the
// text block.
//
// One table lists every field: its name (the CSV header and JSON key, also the Python module's keys and the
// server's), the group that switches it on, and how it is read off a reflsyn::Design. Values are typed
// cells: single precision for the formulas' engines (written as the shortest decimal that reads back to
// the same float), double for the exact model and the analysis, integers, text, the findings, or nothing
// known (CSV: empty, JSON: null).
//
//   for (const Column* c : selected_columns({.trace = true}))  out << c->name << "=" << ...c->get(design)
//
// Writers append to a byte buffer the caller drains: begin() before the first design, write() for each,
// end() after the last. write() depends only on the design (its index says whether it is the first), so
// several writers may write consecutive designs into separate buffers that are joined in order.
#pragma once

#include "reflsyn/design.hpp"
#include "solve/columns.hpp"

namespace reflsyn {

using reflsyn::solve::Cell;
using reflsyn::solve::Column;
using reflsyn::solve::columns;
using reflsyn::solve::Format;
using reflsyn::solve::Group;
using reflsyn::solve::make_writer;
using reflsyn::solve::selected_columns;
using reflsyn::solve::Selection;
using reflsyn::solve::Writer;

}  // namespace reflsyn
