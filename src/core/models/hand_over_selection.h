#pragma once

#include <QMetaType>
#include <QString>

class Selection;

// The unit the calculator works for: the four fields of a roster selection
// it reads, copied, so the calculator never points into a roster. Route
// arguments of kind "Selection" (services/route_arguments.h) hold one.
struct HandOverSelection {
    QString id;
    QString name;
    QString entryId; // the entry path
    qint64 number = 0;

    static HandOverSelection of(const Selection& selection);
    // A short text for log lines: Selection(id: …, name: …, entryId: …, number: …).
    QString describe() const;
    bool operator==(const HandOverSelection&) const = default;
};
Q_DECLARE_METATYPE(HandOverSelection)
