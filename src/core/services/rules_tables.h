#pragma once

#include "models/reference_models.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Reading the tables of the rules-data document for the queries. A table is
// a list of rows: a missing table reads as empty; a table that is not a list,
// a row that is not an object and a name that is a list or an object are
// errors (thrown as AppException) that the calling query turns into its
// empty result and its error line. Ids are compared as texts everywhere.
namespace RulesTables {

// The rows of a table (an empty list when the document has no such table).
const OrderedJson& table(const OrderedJson& document, const char* name);
// The row itself, or an error when it is not an object.
const OrderedJson& objectRow(const OrderedJson& row, const char* tableName);
// A field in its text form ("7" for 7); none when absent or null.
std::optional<QString> idOf(const OrderedJson& row, const char* field);
// A name field in its text form (numbers as their digits); none when absent;
// an error when it is a list or an object.
std::optional<QString> nameOf(const OrderedJson& row, const char* field);
// The field cleaned by the site-text cleaner ("" when absent).
QString cleanedField(const OrderedJson& row, const char* field);
// True only when "isCombatPatrol" is exactly the boolean true.
bool isCombatPatrol(const OrderedJson& row);
// A numeric "displayOrder" (a number, or a text holding one); none otherwise.
std::optional<double> displayOrderOf(const OrderedJson& row);
// Sorts rows by "displayOrder": two with values by value, a row with a value
// before one without, rows without keep their order (stable).
void sortByDisplayOrder(std::vector<const OrderedJson*>& rows);
// Sorts texts by UTF-16 code unit, ties in their order.
void sortByCodeUnits(QStringList& texts);
// The document's table names as "[a, b]".
QString bracketedKeys(const OrderedJson& document, const QString& containing = QString());

} // namespace RulesTables
