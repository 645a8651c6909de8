#pragma once

#include "models/army_list.h"

// The roster file format (`army_lists/<id>.xml`, root `roster`): our own
// writer, because the layout is part of the format, and the readers over
// pugixml. Stateless.
class ArmyListParser {
public:
    // The roster file as UTF-8. Characters XML 1.0 forbids (U+0000, the C0
    // controls other than tab, line feed and carriage return, lone
    // surrogates, U+FFFE and U+FFFF) are left out, so any standard parser
    // reads the result, and what is left out is left out before the note and
    // counter lines are encoded, so the file reads back as it was written
    // and a second save writes the same bytes. Throws AppException for a
    // roster nested deeper than the reader reads (XmlSupport::kMaxElementDepth).
    static QByteArray generateXmlUtf8(const ArmyList& armyList);
    // The same as text.
    static QString generateXml(const ArmyList& armyList);

    // A roster from roster text (whatever the root element's name). Fails with
    // the parser's error for text that is not well-formed XML (or too large or
    // too deeply nested) and with a format error for a selection number that
    // is not whole; never returns a partly read roster.
    static ArmyList parseArmyList(const QString& text);

    // The summary only: id, name, catalogue, game-system name, points, the
    // detachment and the first force's name. Fails (after a console line)
    // for text that is not well-formed XML or whose document element is not
    // `roster`.
    static ArmyListMetadata parseMetadataOnly(const QString& text);

    // A roster text the roster listing lists, checked whole: the full reader
    // reads it, its document element is `roster`, and its id and name are
    // not blank. Returns the summary; fails with what is wrong ("No roster
    // element found", "The roster has no name", "The roster has no id", or
    // the reader's error). Roster text stored from outside passes it first,
    // so a stored roster is always listed.
    static ArmyListMetadata parseListable(const QString& text);

    // Line lists of the `notes` and `counters` attributes: one "name::value"
    // entry per line. Inside an entry a backslash, a line feed and a colon
    // that would make "::" (or end a name) are escaped with a backslash, so
    // multi-line notes and names holding "::" survive; text without
    // backslashes reads as it always did. The encoder first drops what would
    // not survive (characters XML forbids, white space at either end of a
    // name or value) and gives names that became equal " 1", " 2", ...
    static QString encodeLineList(const QList<std::pair<QString, QString>>& entries);
    static std::optional<NoteMap> parseNoteLines(const QString& attribute);
    static std::optional<CounterMap> parseCounterLines(const QString& attribute);
};
