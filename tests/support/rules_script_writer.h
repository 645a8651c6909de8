#pragma once

#include "models/common_models.h"

#include <QByteArray>

#include <string>

// Writes a rules-data document the way the rules site ships it: a main
// script in minified style whose object literal carries the tables, behind a
// prelude with braces and texts of its own:
//   ...;const Ye={data_version:<version>,db:{<tables>}};export{Ye as d};
// Keys are bare names where they can be; texts take turns at "...", '...'
// and `...` quoting; true and false are !0 and !1; fractions lose their
// leading zero (".5").
namespace RulesScriptWriter {
QByteArray script(const OrderedJson& document, long long version = 1741953600);
// The literal of one value.
std::string literal(const OrderedJson& value);
} // namespace RulesScriptWriter
