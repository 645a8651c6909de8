/*
 * Writes a publication as an ordered JSON object of its five text fields, in a fixed key order.
 */
#include "models/game_system.h"

OrderedJson Publication::toJson() const {
    return OrderedJson{{"id", id.toStdString()},
                       {"name", name.toStdString()},
                       {"shortName", shortName.toStdString()},
                       {"publisher", publisher.toStdString()},
                       {"publicationDate", publicationDate.toStdString()}};
}
