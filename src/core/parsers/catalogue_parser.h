#pragma once

#include "models/catalogue.h"
#include "models/game_system.h"

#include <QByteArray>
#include <QString>

// Reads catalogue files (`.cat`). Stateless; fails only when the text is not
// well-formed XML (or is too large or too deeply nested to be game data), and
// then returns nothing. The root element may have any name.
class CatalogueParser {
public:
    static Shared<Catalogue> parseCatalogue(const QString& text);
    // The same over the file's UTF-8 bytes (saves a round trip through UTF-16).
    static Shared<Catalogue> parseCatalogueUtf8(const QByteArray& utf8);
};
