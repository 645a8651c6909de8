#include "parsers/army_list_parser.h"

#include "parsers/common_models_parser.h"
#include "parsers/xml_support.h"
#include "platform/app_exception.h"
#include "platform/console.h"
#include "utils/number_utils.h"

#include <list>

using namespace XmlSupport;

// --- Writing --------------------------------------------------------------------

namespace {

// An element of the document being written: attributes in writing order, and
// either child elements or text. Children sit in a list, so a reference to
// one stays valid while its siblings are added.
struct XmlElement {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    std::list<XmlElement> children;
    std::optional<QString> text;

    XmlElement& attribute(const QString& key, const QString& value) {
        attributes.append({key, value});
        return *this;
    }
    XmlElement& child(const QString& childName) {
        children.push_back(XmlElement{childName, {}, {}, {}});
        return children.back();
    }
};

QString flagText(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

// Characters XML 1.0 does not allow anywhere: left out.
bool isForbiddenInXml(char16_t c) {
    return c == 0 || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF;
}

// Allowed controls written as character references (upper-case hex).
bool isWrittenAsReference(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x7F && c <= 0x9F && c != 0x85);
}

void appendReference(QString& out, char16_t c) {
    out += QStringLiteral("&#x") + QString::number(c, 16).toUpper() + QLatin1Char(';');
}

// The text without the characters XML forbids and without lone surrogates.
QString withoutForbidden(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isSurrogate() || isForbiddenInXml(c.unicode()))
            continue;
        out += c;
    }
    return out;
}

QString escapeAttribute(const QString& value) {
    const QString clean = withoutForbidden(value);
    QString out;
    out.reserve(clean.size() + 16);
    for (QChar c : clean) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        default:
            if (isWrittenAsReference(c.unicode()))
                appendReference(out, c.unicode());
            else
                out += c;
        }
    }
    return out;
}

// Text is trimmed and every run of white space becomes one blank first.
QString escapeText(const QString& value) {
    const QString clean = withoutForbidden(value).simplified();
    QString out;
    out.reserve(clean.size() + 16);
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean[i];
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>') && i >= 2 && clean[i - 1] == QLatin1Char(']') &&
                 clean[i - 2] == QLatin1Char(']'))
            out += QStringLiteral("&gt;");
        else if (isWrittenAsReference(c.unicode()))
            appendReference(out, c.unicode());
        else
            out += c;
    }
    return out;
}

void writeElement(QString& out, const XmlElement& element, int level) {
    const QString indent(level * 2, QLatin1Char(' '));
    out += QLatin1Char('\n') + indent + QLatin1Char('<') + element.name;
    for (const auto& [key, value] : element.attributes)
        out += QLatin1Char(' ') + key + QStringLiteral("=\"") + escapeAttribute(value) + QLatin1Char('"');
    if (element.text) {
        out += QLatin1Char('>') + escapeText(*element.text) + QStringLiteral("</") + element.name +
               QLatin1Char('>');
        return;
    }
    if (element.children.empty()) {
        out += QStringLiteral("/>");
        return;
    }
    out += QLatin1Char('>');
    for (const XmlElement& child : element.children)
        writeElement(out, child, level + 1);
    out += QLatin1Char('\n') + indent + QStringLiteral("</") + element.name + QLatin1Char('>');
}

// --- Line lists -----------------------------------------------------------------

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
    if (separator < 0 || findSeparator(line, separator + 2) >= 0)
        return std::nullopt;
    return std::make_pair(unescapeLinePart(line.left(separator).trimmed()),
                          unescapeLinePart(line.mid(separator + 2).trimmed()));
}

// --- Reading -----------------------------------------------------------------------

std::optional<CounterMap> readCounters(const pugi::xml_node& element) {
    return ArmyListParser::parseCounterLines(attrText(element, "counters"));
}

std::unique_ptr<Selection> readSelection(const pugi::xml_node& element) {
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
    return points ? wholeValue(points.value()) : 0;
}

// --- Writing the roster ------------------------------------------------------------

void appendLineList(XmlElement& element, const QString& key,
                    const QList<std::pair<QString, QString>>& entries) {
    if (!entries.isEmpty())
        element.attribute(key, ArmyListParser::encodeLineList(entries));
}

QList<std::pair<QString, QString>> counterEntries(const std::optional<CounterMap>& counters) {
    QList<std::pair<QString, QString>> entries;
    if (counters) {
        for (const auto& [name, value] : *counters)
            entries.append({name, QString::number(value)});
    }
    return entries;
}

void writeSelection(XmlElement& parent, const Selection& selection) {
    XmlElement& element = parent.child(QStringLiteral("selection"));
    element.attribute(QStringLiteral("id"), selection.id)
        .attribute(QStringLiteral("name"), selection.name)
        .attribute(QStringLiteral("entryId"), selection.entryId)
        .attribute(QStringLiteral("entryGroupId"), selection.entryGroupId.value_or(QString()))
        .attribute(QStringLiteral("number"), QString::number(selection.number))
        .attribute(QStringLiteral("type"), selection.type.value_or(QString()));
    if (selection.notes && !selection.notes->isEmpty())
        element.attribute(QStringLiteral("notes"), *selection.notes);
    if (selection.attached && !selection.attached->isEmpty())
        element.attribute(QStringLiteral("attached"), *selection.attached);
    appendLineList(element, QStringLiteral("counters"), counterEntries(selection.counters));
    if (selection.deployed.value_or(false))
        element.attribute(QStringLiteral("deployed"), QStringLiteral("true"));

    XmlElement& categories = element.child(QStringLiteral("categories"));
    for (const Category& category : selection.categories.value_or(QList<Category>())) {
        categories.child(QStringLiteral("category"))
            .attribute(QStringLiteral("id"), category.id)
            .attribute(QStringLiteral("entryId"), category.entryId)
            .attribute(QStringLiteral("name"), category.name)
            .attribute(QStringLiteral("primary"), flagText(category.primary));
    }
    XmlElement& profiles = element.child(QStringLiteral("profiles"));
    for (const auto& profile : selection.profiles.value_or(ProfileList())) {
        XmlElement& item = profiles.child(QStringLiteral("profile"));
        item.attribute(QStringLiteral("id"), profile->id)
            .attribute(QStringLiteral("name"), profile->name)
            .attribute(QStringLiteral("typeName"), profile->typeName)
            .attribute(QStringLiteral("typeId"), profile->typeId)
            .attribute(QStringLiteral("hidden"), flagText(profile->hidden));
        if (profile->isModified)
            item.attribute(QStringLiteral("isModified"), QStringLiteral("true"));
        XmlElement& characteristics = item.child(QStringLiteral("characteristics"));
        for (const auto& characteristic : profile->characteristics) {
            XmlElement& value = characteristics.child(QStringLiteral("characteristic"));
            value.attribute(QStringLiteral("name"), characteristic->name)
                .attribute(QStringLiteral("typeId"), characteristic->typeId);
            if (characteristic->isModified)
                value.attribute(QStringLiteral("isModified"), QStringLiteral("true"));
            value.text = characteristic->value;
        }
    }
    XmlElement& rules = element.child(QStringLiteral("rules"));
    for (const auto& rule : selection.rules.value_or(SharedList<Rule>())) {
        XmlElement& item = rules.child(QStringLiteral("rule"));
        item.attribute(QStringLiteral("id"), rule->id)
            .attribute(QStringLiteral("name"), rule->name)
            .attribute(QStringLiteral("hidden"), flagText(rule->hidden));
        item.child(QStringLiteral("description")).text =
            rule->description.isEmpty() ? QStringLiteral("...") : rule->description;
    }
    XmlElement& children = element.child(QStringLiteral("selections"));
    for (const auto& child : selection.selections())
        writeSelection(children, *child);
    XmlElement& costs = element.child(QStringLiteral("costs"));
    for (const auto& cost : selection.costs.value_or(SharedList<Cost>())) {
        costs.child(QStringLiteral("cost"))
            .attribute(QStringLiteral("name"), cost->name)
            .attribute(QStringLiteral("typeId"), cost->typeId)
            .attribute(QStringLiteral("value"), cost->value);
    }
}

} // namespace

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

QString ArmyListParser::generateXml(const ArmyList& armyList) {
    XmlElement root{QStringLiteral("roster"), {}, {}, {}};
    root.attribute(QStringLiteral("id"), armyList.id)
        .attribute(QStringLiteral("name"), armyList.name)
        .attribute(QStringLiteral("gameSystemId"), armyList.gameSystemId)
        .attribute(QStringLiteral("gameSystemName"), armyList.gameSystemName)
        .attribute(QStringLiteral("gameSystemRevision"), armyList.gameSystemRevision)
        .attribute(QStringLiteral("battleScribeVersion"), armyList.battleScribeVersion)
        .attribute(QStringLiteral("catalogue"), armyList.catalogue)
        .attribute(QStringLiteral("points"), QString::number(armyList.points));
    QList<std::pair<QString, QString>> notes;
    if (armyList.notes)
        notes = armyList.notes->entries();
    appendLineList(root, QStringLiteral("notes"), notes);
    appendLineList(root, QStringLiteral("counters"), counterEntries(armyList.counters));
    const std::optional<QString> detachment = armyList.detachment();
    if (detachment && !detachment->isEmpty())
        root.attribute(QStringLiteral("detachment"), *detachment);

    XmlElement& forces = root.child(QStringLiteral("forces"));
    for (const auto& force : armyList.forces()) {
        XmlElement& element = forces.child(QStringLiteral("force"));
        element.attribute(QStringLiteral("id"), force->id)
            .attribute(QStringLiteral("name"), force->name)
            .attribute(QStringLiteral("catalogueId"), force->catalogueId)
            .attribute(QStringLiteral("catalogueName"), force->catalogueName)
            .attribute(QStringLiteral("catalogueRevision"), force->catalogueRevision);
        XmlElement& selections = element.child(QStringLiteral("selections"));
        for (const auto& selection : force->selections())
            writeSelection(selections, *selection);
    }
    XmlElement& costLimits = root.child(QStringLiteral("costLimits"));
    for (const CostLimit& limit : armyList.costLimits) {
        costLimits.child(QStringLiteral("costLimit"))
            .attribute(QStringLiteral("id"), limit.id)
            .attribute(QStringLiteral("name"), limit.name)
            .attribute(QStringLiteral("value"), limit.value);
    }

    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    writeElement(out, root, 0);
    return out;
}

ArmyList ArmyListParser::parseArmyList(const QString& text) {
    checkDocumentSize(text.size(), QStringLiteral("The roster"));
    const auto document = parseDocument(text.toUtf8());
    StringPool pool;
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
    armyList.notes = parseNoteLines(attrText(root, "notes"));
    armyList.counters = parseCounterLines(attrText(root, "counters"));
    return armyList;
}

ArmyListMetadata ArmyListParser::parseMetadataOnly(const QString& text) {
    try {
        checkDocumentSize(text.size(), QStringLiteral("The roster"));
        const auto document = parseDocument(text.toUtf8());
        const pugi::xml_node root = document->child("roster");
        if (!root)
            throw AppException(QStringLiteral("No roster element found"));

        ArmyListMetadata metadata;
        metadata.detachment = attrOptional(root, "detachment");
        const pugi::xml_node firstForce = root.child("forces").child("force");
        if (!metadata.detachment || metadata.detachment->isEmpty()) {
            pugi::xml_node detachment;
            forEachChild(firstForce.child("selections"), "selection", [&](const pugi::xml_node& selection) {
                if (!detachment && attrText(selection, "name").contains(QLatin1String("Detachment")))
                    detachment = selection;
            });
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

QString ArmyListParser::encodeLineList(const QList<std::pair<QString, QString>>& entries) {
    QStringList lines;
    lines.reserve(entries.size());
    for (const auto& [name, value] : entries)
        lines.append(escapeLinePart(name, true) + QStringLiteral("::") + escapeLinePart(value, false));
    return lines.join(QLatin1Char('\n'));
}

std::optional<NoteMap> ArmyListParser::parseNoteLines(const QString& attribute) {
    if (attribute.isEmpty())
        return std::nullopt;
    NoteMap notes;
    if (!attribute.contains(QStringLiteral("::"))) {
        // The older single-text form of roster notes.
        notes.insert(QStringLiteral("General Notes"), attribute);
        return notes;
    }
    for (QStringView line : QStringView(attribute).split(QLatin1Char('\n'))) {
        if (const auto entry = splitLine(line))
            notes.insert(entry->first, entry->second);
    }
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
        if (const std::optional<int64_t> value = NumberUtils::parseWhole(entry->second))
            counters.insert(entry->first, *value);
    }
    if (counters.isEmpty())
        return std::nullopt;
    return counters;
}
