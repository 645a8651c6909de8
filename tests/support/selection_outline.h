#pragma once

#include "models/army_list.h"

#include <QString>

#include <memory>

// Selection trees written as small outlines, one item per line; two spaces of
// indent per level below the first selection:
//   "S <name>|<type>|<number>|<id>"   a selection (id "s<serial>" when not given;
//                                     entry path "e<serial>")
//   "P <id>|<name>|<type name>|<char>=<value>;<char>=<value>"
//                                     a profile of the selection above; a
//                                     value ending in "*" marks the
//                                     characteristic modified (the "*" dropped)
//   "R <name>|<description>"          a rule of the selection above
//   "$ <points>"                      a "pts" cost of the selection above
//   "K <category>"                    a category of the selection above
//   "N <notes>"                       notes ("\n" written as "\\n")
//   "C <counter>=<value>"             a counter
//   "A <id>"                          the id of the unit it is attached to
//   "D"                               deployed
std::unique_ptr<Selection> selectionTree(const QString& outline);

// A force holding the top-level selections of several outlines (each starts
// at "S " without indent).
std::shared_ptr<Force> forceOf(const QString& outlines, const QString& forceName = QStringLiteral("Army"));

// Profile names joined by ", ".
QString profileNames(const ProfileList& profiles);
