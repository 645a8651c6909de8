/*
 * Copies the four selection fields the calculator reads, and formats them for log lines.
 */
#include "models/hand_over_selection.h"

#include "models/army_list.h"

HandOverSelection HandOverSelection::of(const Selection& selection) {
    return {selection.id, selection.name, selection.entryId, selection.number};
}

QString HandOverSelection::describe() const {
    return QStringLiteral("Selection(id: %1, name: %2, entryId: %3, number: %4)")
        .arg(id, name, entryId)
        .arg(number);
}
