#pragma once

#include "models/game_system.h"

// Reads the game-system file (`.gst`). Stateless. The text, after surrounding
// white space (a byte-order mark included) and an XML declaration are removed,
// must begin with "<gameSystem"; otherwise reading fails with the format error
// "Invalid XML format: Expected <gameSystem> as root element.". Progress and
// failures are written to the console.
class GameSystemParser {
public:
    static Shared<GameSystem> parseGameSystem(const QString& text);
    // The same read from the file's bytes: `parseGameSystem(QString::fromUtf8(utf8))`,
    // without decoding the whole file first when it is valid UTF-8 that starts
    // and ends plainly (white space other than ASCII, a byte-order mark or
    // invalid bytes take the text route).
    static Shared<GameSystem> parseGameSystemUtf8(const QByteArray& utf8);

    static QString _preprocessXmlString(const QString& text);
};
