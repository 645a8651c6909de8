#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The text of the plain preferences file: an INI file of string values in the
// form Qt's QSettings (IniFormat) reads and writes, so files written by either
// read the same in both. Keys are full keys ("group/name" for keys in a
// section other than [General]); values are texts.
namespace IniText {

// Reads the whole text of an INI file. Returns nothing, with the reason in
// `reason`, when the text is damaged: not UTF-8, NUL bytes, a line that is
// neither a section, a comment nor "key=value", a section without "]", a key
// with a broken escape, or a quoted value that never ends. Empty text reads as
// no values.
std::optional<QMap<QString, QString>> parse(const QByteArray& bytes, QString* reason = nullptr);

// The text of an INI file holding `values` under [General], keys in order.
// Always starts with the "[General]" line, so a written file is never empty.
QByteArray write(const QMap<QString, QString>& values);

} // namespace IniText
