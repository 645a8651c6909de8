#pragma once

#include <QString>
#include <QStringList>

// The calculator's help text and its link to the outside calculator.
namespace MathHammerHelp {

// The five paragraphs of the help dialog, in order.
const QStringList& paragraphs();
// The paragraphs joined by an empty line.
QString text();
// Opens the outside calculator (the CalculatorWebsite setting, unchanged)
// through the UrlOpener; a failed launch shows the top error snackbar
// "Error" / "Could not launch UnitCrunch". True when it opened.
bool launchUnitCrunch();

} // namespace MathHammerHelp
