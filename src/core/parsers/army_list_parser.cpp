/*
 * Reads and writes roster XML documents. Reading walks pugixml nodes into ArmyList, Force and
 * Selection objects, recursing for nested selections. Writing goes the other way through
 * RosterWriter, which streams UTF-8 straight into one byte array. Notes and counters are stored as
 * line lists inside single attributes: one name::value per line with backslash escapes, and
 * encodeLineList is undone by the parse*Lines functions. The writer leaves out characters XML
 * forbids and collapses white space in text, so a saved file reads back as written. Each written
 * roster's size is remembered so the next save can presize its buffer.
 */
#include "parsers/army_list_parser.h"

#include "parsers/common_models_parser.h"
#include "parsers/xml_support.h"
#include "platform/app_exception.h"
#include "platform/console.h"
#include "utils/number_utils.h"

#include <QSet>
#include <QStringEncoder>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace XmlSupport;

// --- Writing --------------------------------------------------------------------

namespace {

// Characters XML 1.0 does not allow anywhere: left out.
bool isForbiddenInXml(char16_t c) {
    // Only single UTF-16 units are tested here; surrogates are judged in isDropped. Tab, line feed
    // and carriage return are the only C0 controls allowed. U+FFFE and U+FFFF are the two BMP
    // non-characters XML excludes.
    return c == 0 || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF;
}

// Allowed controls written as character references (upper-case hex).
bool isWrittenAsReference(char16_t c) {
    // In attribute values, writing tab, line feed and carriage return as references keeps XML
    // attribute normalization from turning them into blanks on reading. In text those three are
    // white space and collapse before this test is reached. U+0085 is outside the set and is
    // written as a literal character.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x7F && c <= 0x9F && c != 0x85);
}

// What the writer leaves out of any text: the characters XML forbids and
// lone surrogates. `i` is advanced past a valid surrogate pair's first half.
bool isDropped(QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    // A high surrogate is kept only when a low surrogate follows it. Callers must then step over
    // that low half, because tested alone it counts as lone and would be dropped.
    if (QChar::isHighSurrogate(c))
        return !(i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()));
    return QChar::isLowSurrogate(c) || isForbiddenInXml(c);
}

// The text without what the writer leaves out (the text itself when nothing is).
QString withoutDropped(const QString& text) {
    // First scans for the first dropped position, stepping over whole surrogate pairs. Text with
    // nothing to drop is therefore returned without a copy.
    qsizetype first = 0;
    while (first < text.size() && !isDropped(text, first))
        first += QChar::isHighSurrogate(text[first].unicode()) ? 2 : 1;
    if (first >= text.size())
        return text;
    QString out = text.left(first);
    // From the first dropped position on, each kept unit is appended. After a kept high surrogate,
    // its low half is appended and skipped, so it is never tested alone. For example, "a", U+0001,
    // "b" gives "ab".
    for (qsizetype i = first; i < text.size(); ++i) {
        if (isDropped(text, i))
            continue;
        out += text[i];
        if (QChar::isHighSurrogate(text[i].unicode()))
            out += text[++i];
    }
    return out;
}

// The roster document, written as UTF-8 straight into one byte array: runs
// of characters that need no escaping are converted whole. Elements are
// written as they are opened, with the format's layout: each on its own line,
// indented two blanks per level, "/>" for an element without content.
// Depth is counted as the reader counts it; the writer refuses a roster
// deeper than the reader reads.
class RosterWriter {
public:
    // The reserved size is only a capacity hint; the array grows past it when needed.
    explicit RosterWriter(qsizetype expectedSize) { m_out.reserve(expectedSize); }

    // Moves the buffer out, so call it once, after the root element is closed.
    QByteArray take() { return std::move(m_out); }

    // No line feed follows the declaration; the root's start tag supplies one through newLine.
    void declaration() { m_out.append(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"); }

    // "\n<indent><name"; close with endEmpty, beginContent + endElement, or text.
    void start(const char* name) {
        // The depth is raised before the check, so an element at exactly kMaxElementDepth is
        // allowed and the next one throws. The exception leaves generateXmlUtf8, and the partial
        // output is discarded with the writer.
        if (++m_depth > XmlSupport::kMaxElementDepth)
            tooDeep();
        newLine();
        m_out.append('<');
        m_out.append(name);
        // Only the pointer is kept, so the name must outlive the element. Every caller in this
        // file passes a string literal.
        m_names.push_back(name);
    }
    void endEmpty() {
        m_out.append("/>");
        pop();
    }
    void beginContent() { m_out.append('>'); }
    // newLine runs before pop lowers the depth, so the closing tag lands on its own line at the
    // element's own indentation.
    void endElement() {
        newLine();
        closingTag();
        pop();
    }
    // The element's text (trimmed, white-space runs made one blank) and its end.
    void text(QStringView value) {
        // The text goes on the start tag's line and the closing tag follows at once, so a text
        // element never holds a line break of its own.
        m_out.append('>');
        const qsizetype before = m_out.size();
        appendText(value);
        // Non-empty text counts as one more level, as the reader counts it. An element at the
        // maximum depth may therefore hold only empty text.
        if (m_out.size() > before && m_depth + 1 > XmlSupport::kMaxElementDepth)
            tooDeep();
        closingTag();
        pop();
    }
    // An element whose content is one container per entry of `items`, or
    // "/>" without entries.
    template <typename List, typename F> void container(const char* name, const List& items, F&& each) {
        start(name);
        // An empty or absent list still writes the element, for example "<rules/>", rather than
        // leaving it out.
        if (items.empty()) {
            endEmpty();
            return;
        }
        beginContent();
        for (const auto& item : items)
            each(item);
        endElement();
    }

    void attribute(const char* key, QStringView value) {
        attributeStart(key);
        appendAttributeValue(value);
        m_out.append('"');
    }
    void attributeAscii(const char* key, const char* value) {
        attributeStart(key);
        m_out.append(value);
        m_out.append('"');
    }
    void attribute(const char* key, int64_t value) {
        attributeStart(key);
        m_out.append(QByteArray::number(qlonglong(value)));
        m_out.append('"');
    }
    void flag(const char* key, bool value) { attributeAscii(key, value ? "true" : "false"); }

private:
    [[noreturn]] static void tooDeep() {
        throw AppException(QStringLiteral("The roster is nested too deeply to be saved: more than %1 levels")
                               .arg(XmlSupport::kMaxElementDepth));
    }
    void newLine() {
        // The blanks are built once at the maximum depth, so every allowed indentation is a prefix
        // of them. At depth 1, the root, no blanks are written.
        static const QByteArray blanks(2 * XmlSupport::kMaxElementDepth, ' ');
        m_out.append('\n');
        m_out.append(blanks.constData(), (m_depth - 1) * 2);
    }
    void closingTag() {
        m_out.append("</");
        // The closing tag uses the innermost open name, so start and end calls must nest properly.
        m_out.append(m_names.back());
        m_out.append('>');
    }
    void pop() {
        m_names.pop_back();
        --m_depth;
    }
    void attributeStart(const char* key) {
        m_out.append(' ');
        m_out.append(key);
        m_out.append("=\"");
    }
    void reference(char16_t c) {
        char buffer[12];
        // Writes upper-case hex without leading zeros; for example, U+007F becomes "&#x7F;".
        // Twelve bytes hold the longest form, "&#xFFFF;", plus its terminator.
        const int length = std::snprintf(buffer, sizeof buffer, "&#x%X;", unsigned(c));
        m_out.append(buffer, length);
    }
    // Appends text[from, to) as UTF-8 (it holds no lone surrogate).
    void appendRun(QStringView text, qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        const QStringView run = text.sliced(from, to - from);
        const qsizetype at = m_out.size();
        // Sizes the buffer for the worst case of three UTF-8 bytes per UTF-16 unit (a surrogate
        // pair needs four bytes for two units). The run is encoded in place, then the array is cut
        // back to the encoder's end pointer.
        m_out.resize(at + run.size() * 3);
        char* end = m_encoder.appendToBuffer(m_out.data() + at, run);
        m_out.truncate(end - m_out.constData());
    }

    void appendAttributeValue(QStringView value) {
        // `run` is the start of the characters not yet flushed. A run is flushed only when a
        // character needs an escape or is left out, so plain stretches are converted whole.
        qsizetype run = 0;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t c = value[i].unicode();
            // Non-ASCII BMP characters from U+00A0 up, other than surrogates and the two
            // non-characters, stay in the run.
            if (c >= 0xA0 && !QChar::isSurrogate(c) && c < 0xFFFE)
                continue;
            // Printable ASCII stays in the run except the three characters that must be escaped in
            // a double-quoted value; '>' and the apostrophe are written as they are.
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '&' && c != '<')
                continue;
            // A valid surrogate pair stays in the run as one unit; the extra increment skips its
            // low half.
            if (QChar::isHighSurrogate(c) && i + 1 < value.size() &&
                QChar::isLowSurrogate(value[i + 1].unicode())) {
                ++i;
                continue;
            }
            if (c == 0x85)
                continue;
            // For the value a"b, the run "a" is flushed, &quot; is written, and the next run
            // starts at b.
            appendRun(value, run, i);
            run = i + 1;
            if (c == '"')
                m_out.append("&quot;");
            else if (c == '&')
                m_out.append("&amp;");
            else if (c == '<')
                m_out.append("&lt;");
            else if (isWrittenAsReference(c))
                reference(c);
            // Anything else (forbidden characters, lone surrogates) is left out.
        }
        appendRun(value, run, value.size());
    }

    // Text content: what XML forbids is left out, then the text is trimmed and
    // every run of white space becomes one blank; "&", "<" and the ">" of
    // "]]>" are escaped.
    void appendText(QStringView value) {
        // pendingBlank records white space seen after something was written. It becomes one blank
        // only when a kept character follows, which collapses inner runs and trims the end.
        // Leading white space never sets it, because wroteAny is still false.
        bool pendingBlank = false;
        bool wroteAny = false;
        // The last two characters written (for "]]>").
        char16_t last = 0;
        char16_t beforeLast = 0;
        auto wrote = [&](char16_t c) {
            beforeLast = last;
            last = c;
            wroteAny = true;
        };
        qsizetype run = 0;
        qsizetype i = 0;
        // Flushes the unescaped run and records its last two units for the "]]>" check. A one-unit
        // run instead shifts the previous last character into beforeLast.
        auto endRun = [&](qsizetype to) {
            appendRun(value, run, to);
            if (to - run >= 2) {
                beforeLast = value[to - 2].unicode();
                last = value[to - 1].unicode();
                wroteAny = true;
            } else if (to - run == 1) {
                wrote(value[to - 1].unicode());
            }
        };
        for (; i < value.size(); ++i) {
            const char16_t c = value[i].unicode();
            // Characters that may stay in an unescaped run are printable ASCII other than the
            // blank and the three escapable characters, plus non-space BMP characters from U+00A0
            // up that are not surrogates or non-characters. Leaving '>' out sends each one through
            // the "]]>" test.
            const bool plainAscii = c > 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>';
            const bool plainOther = c >= 0xA0 && !QChar::isSurrogate(c) && c < 0xFFFE && !QChar::isSpace(c);
            if (plainAscii || plainOther) {
                // Here run already equals i, because every white-space character restarted the run
                // after itself. Only the single blank is written before this character starts a
                // new run.
                if (pendingBlank) {
                    endRun(i);
                    m_out.append(' ');
                    wrote(' ');
                    pendingBlank = false;
                    run = i;
                }
                continue;
            }
            if (QChar::isHighSurrogate(c) && i + 1 < value.size() &&
                QChar::isLowSurrogate(value[i + 1].unicode())) {
                if (pendingBlank) {
                    endRun(i);
                    m_out.append(' ');
                    wrote(' ');
                    pendingBlank = false;
                    run = i;
                }
                ++i;
                continue;
            }
            // A single blank between two kept characters stays in the run.
            if (c == ' ' && !pendingBlank && i > run && i + 1 < value.size()) {
                const char16_t next = value[i + 1].unicode();
                if (next > 0x20 && next < 0x7F && next != '&' && next != '<' && next != '>')
                    continue;
            }
            // Any other character ends the run here, so the escapes and blanks that follow are
            // written in order.
            endRun(i);
            run = i + 1;
            // White space by Qt's definition, other than what XML forbids, only sets the pending
            // blank.
            if (QChar::isSpace(c) && !isForbiddenInXml(c)) {
                pendingBlank = wroteAny;
                continue;
            }
            // Forbidden characters and lone surrogates are left out; a high surrogate that reaches
            // this point has no low half.
            if (isDropped(value, i) || (QChar::isHighSurrogate(c)))
                continue;
            // A blank pending before an escaped or referenced character is written first, so the
            // collapsing stays the same around escapes.
            if (pendingBlank) {
                m_out.append(' ');
                wrote(' ');
                pendingBlank = false;
            }
            if (c == '&')
                m_out.append("&amp;");
            else if (c == '<')
                m_out.append("&lt;");
            else if (c == '>' && last == ']' && beforeLast == ']')
                m_out.append("&gt;");
            else if (isWrittenAsReference(c))
                reference(c);
            else
                appendRun(value, i, i + 1);
            wrote(c);
        }
        // Flushes the last run. White space at the very end leaves pendingBlank set and is never
        // written, which trims the text's end.
        endRun(value.size());
    }

    QByteArray m_out;
    // A stateless encoder carries nothing between calls, so every run is encoded on its own; runs
    // therefore never split a surrogate pair.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    // The names of the open elements, innermost last; their count always equals m_depth.
    std::vector<const char*> m_names;
    int m_depth = 0;
};

// --- Line lists -----------------------------------------------------------------

// What the reader trims from a name or a value: white space at either end
// other than a line feed (line feeds are escaped, so the reader never sees
// them as white space).
QString trimmedLinePart(const QString& text) {
    auto trimmable = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n'); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && trimmable(text[from]))
        ++from;
    while (to > from && trimmable(text[to - 1]))
        --to;
    // Returns the text itself when nothing is trimmed, avoiding a copy.
    return (from == 0 && to == text.size()) ? text : text.sliced(from, to - from);
}

// A backslash is doubled and a line feed becomes backslash-n, so each entry stays on one line. A
// colon is escaped only where it could join a separator. For example, the name "a:" gives a\: so
// "a\:::v" still splits at the last two colons. The value "x::y" gives x\::y.
QString escapeLinePart(const QString& text, bool isName) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char(':')) {
            // A colon that starts "::", or ends a name (it would run into the separator).
            const bool beforeColon = i + 1 < text.size() && text[i + 1] == QLatin1Char(':');
            const bool endsName = isName && i + 1 == text.size();
            out += (beforeColon || endsName) ? QStringLiteral("\\:") : QStringLiteral(":");
        } else {
            out += c;
        }
    }
    return out;
}

QString unescapeLinePart(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Reverses escapeLinePart: a backslash is consumed before a backslash, a colon or n. Any
        // other backslash, including one at the very end, is kept as it is.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('\\') || next == QLatin1Char(':')) {
                out += next;
                ++i;
                continue;
            }
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The first "::" whose first colon is not escaped, from `from`; -1 when none.
qsizetype findSeparator(QStringView line, qsizetype from) {
    // A backslash skips the character after it, so an escaped colon never starts a separator. The
    // loop stops one short of the end because a separator needs two characters.
    for (qsizetype i = from; i + 1 < line.size(); ++i) {
        if (line[i] == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (line[i] == QLatin1Char(':') && line[i + 1] == QLatin1Char(':'))
            return i;
    }
    return -1;
}

// A line that splits at "::" into exactly two parts: its trimmed, unescaped
// name and value.
std::optional<std::pair<QString, QString>> splitLine(QStringView line) {
    const qsizetype separator = findSeparator(line, 0);
    // A line holding a second unescaped "::" is rejected whole rather than split at the first one.
    if (separator < 0 || findSeparator(line, separator + 2) >= 0)
        return std::nullopt;
    // Trimming happens before unescaping, matching the writing side, which trims before escaping.
    // White space written through an escape is therefore kept.
    return std::make_pair(unescapeLinePart(line.left(separator).trimmed()),
                          unescapeLinePart(line.mid(separator + 2).trimmed()));
}

// --- Reading -----------------------------------------------------------------------

std::optional<CounterMap> readCounters(const pugi::xml_node& element) {
    return ArmyListParser::parseCounterLines(attrText(element, "counters"));
}

std::unique_ptr<Selection> readSelection(const pugi::xml_node& element) {
    // A selection without a number attribute counts 1. A present but non-whole number throws,
    // which ends the whole roster read.
    int64_t number = 1;
    if (const pugi::xml_attribute attribute = element.attribute("number")) {
        const std::optional<int64_t> parsed = NumberUtils::parseWhole(std::string_view(attribute.value()));
        if (!parsed)
            throw AppException(QStringLiteral("Invalid selection number \"%1\" in the roster")
                                   .arg(QString::fromUtf8(attribute.value())));
        number = *parsed;
    }
    auto selection = std::make_unique<Selection>(attrUnique(element, "id"), attrText(element, "name"),
                                                 attrText(element, "entryId"), number);
    selection->entryGroupId = attrText(element, "entryGroupId");
    selection->type = attrText(element, "type");
    selection->notes = attrText(element, "notes");
    selection->attached = attrText(element, "attached");
    // The four lists are created empty even when their containers are absent, so a selection read
    // here has each of them set.
    selection->categories.emplace();
    selection->profiles.emplace();
    selection->costs.emplace();
    selection->rules.emplace();
    selection->resetSelections(true);
    forEachItem(element, "categories", "category",
                [&](const pugi::xml_node& item) { selection->categories->append(Category::fromXml(item)); });
    forEachItem(element, "profiles", "profile",
                [&](const pugi::xml_node& item) { selection->profiles->append(Profile::fromXml(item)); });
    forEachItem(element, "selections", "selection",
                [&](const pugi::xml_node& item) { selection->appendSelection(readSelection(item)); });
    forEachItem(element, "costs", "cost",
                [&](const pugi::xml_node& item) { selection->costs->append(Cost::fromXml(item)); });
    selection->constraints = parseConstraints(element);
    forEachItem(element, "rules", "rule",
                [&](const pugi::xml_node& item) { selection->rules->append(Rule::fromXml(item)); });
    selection->counters = readCounters(element);
    selection->deployed = attrFlag(element, "deployed");
    return selection;
}

int64_t readPoints(const pugi::xml_node& root) {
    const pugi::xml_attribute points = root.attribute("points");
    // A missing points attribute gives 0; a present one is read through wholeValue.
    return points ? wholeValue(points.value()) : 0;
}

// --- Writing the roster ------------------------------------------------------------

// A line-list attribute ("notes", "counters"), left out without entries.
void lineListAttribute(RosterWriter& writer, const char* key,
                       const QList<std::pair<QString, QString>>& entries) {
    if (!entries.isEmpty())
        writer.attribute(key, ArmyListParser::encodeLineList(entries));
}

// Each counter value becomes decimal text, in the map's iteration order. For example, a counter
// named Wounds with value 3 is encoded as "Wounds::3".
QList<std::pair<QString, QString>> counterEntries(const std::optional<CounterMap>& counters) {
    QList<std::pair<QString, QString>> entries;
    if (counters) {
        entries.reserve(counters->size());
        for (const auto& [name, value] : *counters)
            entries.append({name, QString::number(value)});
    }
    return entries;
}

// The detachment as the written file gives it: the names as written (without
// the characters XML forbids), so a second save writes the same attribute.
std::optional<QString> writtenDetachment(const ArmyList& armyList) {
    // Looks only at the first force's top-level selections. The first one whose cleaned name
    // contains "Detachment" decides: its first child's cleaned name is returned, or nullopt when
    // it has no children, even if a later match has some.
    if (armyList.forces().isEmpty())
        return std::nullopt;
    for (const auto& selection : armyList.forces().first()->selections()) {
        if (!withoutDropped(selection->name).contains(QLatin1String("Detachment")))
            continue;
        if (selection->selections().empty())
            return std::nullopt;
        return withoutDropped(selection->selections().front()->name);
    }
    return std::nullopt;
}

// True when a text element's text would be written empty.
bool writesEmptyText(const QString& text) {
    // Mirrors appendText's trimming: text made only of white space and dropped units would write
    // nothing at all.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSpace() && !isDropped(text, i))
            return false;
    }
    return true;
}

// id, name, entryId, entryGroupId, number and type are written in every case, with absent
// optionals as empty text. notes, attached, counters and deployed are written only when they carry
// something. Child containers follow in a fixed order: categories, profiles, rules, selections,
// costs.
void writeSelection(RosterWriter& writer, const Selection& selection) {
    writer.start("selection");
    writer.attribute("id", selection.id);
    writer.attribute("name", selection.name);
    writer.attribute("entryId", selection.entryId);
    writer.attribute("entryGroupId", selection.entryGroupId.value_or(QString()));
    writer.attribute("number", selection.number);
    writer.attribute("type", selection.type.value_or(QString()));
    if (selection.notes && !selection.notes->isEmpty())
        writer.attribute("notes", *selection.notes);
    if (selection.attached && !selection.attached->isEmpty())
        writer.attribute("attached", *selection.attached);
    lineListAttribute(writer, "counters", counterEntries(selection.counters));
    // Only true is written, so false and absent produce the same output.
    if (selection.deployed.value_or(false))
        writer.attributeAscii("deployed", "true");
    writer.beginContent();

    // value_or returns a copy, and an absent list writes "<categories/>" just as an empty one
    // does.
    writer.container("categories", selection.categories.value_or(QList<Category>()),
                     [&](const Category& category) {
                         writer.start("category");
                         writer.attribute("id", category.id);
                         writer.attribute("entryId", category.entryId);
                         writer.attribute("name", category.name);
                         writer.flag("primary", category.primary);
                         writer.endEmpty();
                     });
    writer.container("profiles", selection.profiles.value_or(ProfileList()), [&](const auto& profile) {
        writer.start("profile");
        writer.attribute("id", profile->id);
        writer.attribute("name", profile->name);
        writer.attribute("typeName", profile->typeName);
        writer.attribute("typeId", profile->typeId);
        writer.flag("hidden", profile->hidden);
        // isModified is written only when true, unlike hidden, which is always written.
        if (profile->isModified)
            writer.attributeAscii("isModified", "true");
        writer.beginContent();
        // A profile without characteristics still gets an empty "<characteristics/>" element.
        writer.container("characteristics", profile->characteristics, [&](const auto& characteristic) {
            writer.start("characteristic");
            writer.attribute("name", characteristic->name);
            writer.attribute("typeId", characteristic->typeId);
            if (characteristic->isModified)
                writer.attributeAscii("isModified", "true");
            writer.text(characteristic->value);
        });
        writer.endElement();
    });
    writer.container("rules", selection.rules.value_or(SharedList<Rule>()), [&](const auto& rule) {
        writer.start("rule");
        writer.attribute("id", rule->id);
        writer.attribute("name", rule->name);
        writer.flag("hidden", rule->hidden);
        writer.beginContent();
        writer.start("description");
        // A description that would be written empty is written as "...", as
        // an empty one is, so that it reads back the same way.
        writer.text(writesEmptyText(rule->description) ? QStringLiteral("...") : rule->description);
        writer.endElement();
    });
    // Nested selections are written recursively. The writer's depth check refuses a roster deeper
    // than the reader reads.
    writer.container("selections", selection.selections(),
                     [&](const auto& child) { writeSelection(writer, *child); });
    writer.container("costs", selection.costs.value_or(SharedList<Cost>()), [&](const auto& cost) {
        writer.start("cost");
        writer.attribute("name", cost->name);
        writer.attribute("typeId", cost->typeId);
        writer.attribute("value", cost->value);
        writer.endEmpty();
    });
    writer.endElement();
}

// The size of the last roster written: the next one is usually about as large.
std::atomic<qsizetype> g_lastWrittenSize{0};

} // namespace

// Reads the category's attributes and any nested rules and profiles; absent containers leave those
// lists empty.
Category Category::fromXml(const pugi::xml_node& element) {
    Category category;
    category.primary = attrFlag(element, "primary");
    category.entryId = attrText(element, "entryId");
    category.id = attrUnique(element, "id");
    category.name = attrText(element, "name");
    forEachItem(element, "rules", "rule",
                [&](const pugi::xml_node& item) { category.rules.append(Rule::fromXml(item)); });
    forEachItem(element, "profiles", "profile",
                [&](const pugi::xml_node& item) { category.profiles.append(Profile::fromXml(item)); });
    return category;
}

QByteArray ArmyListParser::generateXmlUtf8(const ArmyList& armyList) {
    // Relaxed ordering is enough because the value is only a size hint. The buffer starts one
    // eighth above the last size, with at least 4096 bytes; after a 40000-byte roster, the next
    // save reserves 45000.
    const qsizetype hint = g_lastWrittenSize.load(std::memory_order_relaxed);
    RosterWriter writer(std::max<qsizetype>(4096, hint + hint / 8));
    writer.declaration();
    writer.start("roster");
    writer.attribute("id", armyList.id);
    writer.attribute("name", armyList.name);
    writer.attribute("gameSystemId", armyList.gameSystemId);
    writer.attribute("gameSystemName", armyList.gameSystemName);
    writer.attribute("gameSystemRevision", armyList.gameSystemRevision);
    writer.attribute("battleScribeVersion", armyList.battleScribeVersion);
    writer.attribute("catalogue", armyList.catalogue);
    writer.attribute("points", armyList.points);
    // Roster notes are written only when the optional is set and has entries.
    if (armyList.notes)
        lineListAttribute(writer, "notes", armyList.notes->entries());
    lineListAttribute(writer, "counters", counterEntries(armyList.counters));
    // The detachment attribute is derived from the selections rather than stored on the list. It
    // is left out when none is found or it is empty.
    const std::optional<QString> detachment = writtenDetachment(armyList);
    if (detachment && !detachment->isEmpty())
        writer.attribute("detachment", *detachment);
    writer.beginContent();

    writer.container("forces", armyList.forces(), [&](const auto& force) {
        writer.start("force");
        writer.attribute("id", force->id);
        writer.attribute("name", force->name);
        writer.attribute("catalogueId", force->catalogueId);
        writer.attribute("catalogueName", force->catalogueName);
        writer.attribute("catalogueRevision", force->catalogueRevision);
        writer.beginContent();
        writer.container("selections", force->selections(),
                         [&](const auto& selection) { writeSelection(writer, *selection); });
        writer.endElement();
    });
    writer.container("costLimits", armyList.costLimits, [&](const CostLimit& limit) {
        writer.start("costLimit");
        writer.attribute("id", limit.id);
        writer.attribute("name", limit.name);
        writer.attribute("value", limit.value);
        writer.endEmpty();
    });
    writer.endElement();
    QByteArray out = writer.take();
    // Stored only after a successful write; a save that throws leaves the previous hint in place.
    g_lastWrittenSize.store(out.size(), std::memory_order_relaxed);
    return out;
}

QString ArmyListParser::generateXml(const ArmyList& armyList) {
    // Decodes the UTF-8 bytes that generateXmlUtf8 produced back into a QString.
    return QString::fromUtf8(generateXmlUtf8(armyList));
}

ArmyList ArmyListParser::parseArmyList(const QString& text) {
    // The size check runs on the UTF-16 length, before the conversion to UTF-8.
    checkDocumentSize(text.size(), QStringLiteral("The roster"));
    const auto document = parseDocument(text.toUtf8());
    StringPool pool;
    // The document element is read as the roster without checking its name; parseMetadataOnly
    // performs that check.
    const pugi::xml_node root = document->document_element();

    QList<std::shared_ptr<Force>> forces;
    forEachItem(root, "forces", "force", [&](const pugi::xml_node& element) {
        auto force = std::make_shared<Force>(
            attrText(element, "id"), attrText(element, "name"), attrText(element, "catalogueId"),
            attrText(element, "catalogueName"), attrText(element, "catalogueRevision"));
        forEachItem(element, "selections", "selection",
                    [&](const pugi::xml_node& item) { force->appendSelection(readSelection(item)); });
        forces.append(std::move(force));
    });

    ArmyList armyList(attrUnique(root, "id"), attrText(root, "name"), attrText(root, "gameSystemId"),
                      std::move(forces));
    armyList.gameSystemName = attrText(root, "gameSystemName");
    armyList.gameSystemRevision = attrText(root, "gameSystemRevision");
    armyList.battleScribeVersion = attrText(root, "battleScribeVersion");
    armyList.catalogue = attrText(root, "catalogue");
    armyList.points = readPoints(root);
    forEachItem(root, "costLimits", "costLimit", [&](const pugi::xml_node& element) {
        armyList.costLimits.append(
            CostLimit{attrText(element, "id"), attrText(element, "name"), attrText(element, "value")});
    });
    // Notes and counters come from their line-list attributes. An empty or fully invalid attribute
    // leaves them absent.
    armyList.notes = parseNoteLines(attrText(root, "notes"));
    armyList.counters = parseCounterLines(attrText(root, "counters"));
    return armyList;
}

ArmyListMetadata ArmyListParser::parseMetadataOnly(const QString& text) {
    try {
        checkDocumentSize(text.size(), QStringLiteral("The roster"));
        const auto document = parseDocument(text.toUtf8());
        // The document's element itself, as the full reader takes it: a
        // second top-level element is never read in its place.
        const pugi::xml_node root = document->document_element();
        // A document with no element or with another root name is refused here.
        if (!root || std::strcmp(root.name(), "roster") != 0)
            throw AppException(QStringLiteral("No roster element found"));

        ArmyListMetadata metadata;
        metadata.detachment = attrOptional(root, "detachment");
        const pugi::xml_node firstForce = root.child("forces").child("force");
        // With no usable detachment attribute, this falls back to the same lookup the writer uses.
        // That is the first top-level selection of the first force whose name contains
        // "Detachment", then its first child's name.
        if (!metadata.detachment || metadata.detachment->isEmpty()) {
            pugi::xml_node detachment;
            forEachChild(firstForce.child("selections"), "selection", [&](const pugi::xml_node& selection) {
                if (!detachment && attrText(selection, "name").contains(QLatin1String("Detachment")))
                    detachment = selection;
            });
            // In pugixml, child() on a null node returns a null node again. With no force or no
            // match, `choice` is null and the detachment stays as read.
            const pugi::xml_node choice = detachment.child("selections").child("selection");
            if (choice)
                metadata.detachment = attrText(choice, "name");
        }
        if (firstForce)
            metadata.forceName = attrText(firstForce, "name");
        metadata.id = attrText(root, "id");
        metadata.name = attrText(root, "name");
        metadata.catalogue = attrText(root, "catalogue");
        metadata.gameSystemName = attrText(root, "gameSystemName");
        metadata.points = readPoints(root);
        return metadata;
    } catch (const std::exception& error) {
        Console::write(QStringLiteral("Error parsing army list metadata: ") + errorText(error));
        throw;
    }
}

ArmyListMetadata ArmyListParser::parseListable(const QString& text) {
    // The full reader reads it, then the summary as the listing reads it.
    (void)parseArmyList(text);
    ArmyListMetadata summary = parseMetadataOnly(text);
    // Names and ids made only of white space count as missing.
    if (summary.name.trimmed().isEmpty())
        throw AppException(QStringLiteral("The roster has no name"));
    if (summary.id.trimmed().isEmpty())
        throw AppException(QStringLiteral("The roster has no id"));
    return summary;
}

QString ArmyListParser::encodeLineList(const QList<std::pair<QString, QString>>& entries) {
    // Everything the writer or the reader would drop is dropped before the
    // line encoding, so the lines read back exactly as written: characters
    // XML forbids, and white space at either end of a name or a value. Names
    // that became equal get " 1", " 2", ... so that no entry is lost.
    QSet<QString> names;
    names.reserve(entries.size());
    QString out;
    for (const auto& [rawName, rawValue] : entries) {
        const QString base = trimmedLinePart(withoutDropped(rawName));
        QString name = base;
        // Suffix numbers are tried from 1 upward. For example, the names "A", " A" and "A" become
        // "A", "A 1" and "A 2". When the base is empty, the suffix is trimmed too, so a second
        // empty name becomes "1".
        for (int n = 1; names.contains(name); ++n)
            name = trimmedLinePart(base + QLatin1Char(' ') + QString::number(n));
        names.insert(name);
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += escapeLinePart(name, true);
        out += QStringLiteral("::");
        // Values are escaped as non-names, so a colon at a value's end stays unescaped.
        out += escapeLinePart(trimmedLinePart(withoutDropped(rawValue)), false);
    }
    return out;
}

std::optional<NoteMap> ArmyListParser::parseNoteLines(const QString& attribute) {
    if (attribute.isEmpty())
        return std::nullopt;
    NoteMap notes;
    // An attribute without "::" is kept whole and untrimmed as one General Notes entry.
    if (!attribute.contains(QStringLiteral("::"))) {
        // The older single-text form of roster notes.
        notes.insert(QStringLiteral("General Notes"), attribute);
        return notes;
    }
    for (QStringView line : QStringView(attribute).split(QLatin1Char('\n'))) {
        // Lines that do not split into exactly a name and a value are skipped.
        if (const auto entry = splitLine(line))
            notes.insert(entry->first, entry->second);
    }
    // No valid line gives nullopt, so an absent attribute and an attribute with no entries read
    // the same.
    if (notes.isEmpty())
        return std::nullopt;
    return notes;
}

std::optional<CounterMap> ArmyListParser::parseCounterLines(const QString& attribute) {
    if (attribute.isEmpty())
        return std::nullopt;
    CounterMap counters;
    for (QStringView line : QStringView(attribute).split(QLatin1Char('\n'))) {
        const auto entry = splitLine(line);
        if (!entry)
            continue;
        // Lines whose value is not a whole number are skipped silently rather than failing the
        // read.
        if (const std::optional<int64_t> value = NumberUtils::parseWhole(entry->second))
            counters.insert(entry->first, *value);
    }
    // Absent and entry-less counter attributes both give nullopt.
    if (counters.isEmpty())
        return std::nullopt;
    return counters;
}
