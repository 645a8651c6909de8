/*
 * Parses the line-based outline format into Selection trees and groups outlines into a force.
 * selectionTree reads lines in order and keeps path, the chain of open selections by indent level.
 * An "S" line cuts the chain to its level and hangs the new selection under the one a level up,
 * while every other item goes to the selection one level above its own. A function-static serial,
 * shared by all calls for the process lifetime, names generated ids, so parsing the same outline
 * twice gives different ids. forceOf cuts the text at unindented "S" lines and parses each part
 * separately.
 */
#include "selection_outline.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Two spaces make a level, rounded down (three spaces give level 1); tabs are not counted.
int indentLevel(const QString& line) {
    int spaces = 0;
    while (spaces < line.size() && line[spaces] == QLatin1Char(' '))
        ++spaces;
    return spaces / 2;
}

} // namespace

std::unique_ptr<Selection> selectionTree(const QString& outline) {
    std::unique_ptr<Selection> root;
    QList<Selection*> path; // path[level] = the selection at that level
    static int serial = 0;
    for (const QString& rawLine : outline.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int level = indentLevel(rawLine);
        const QString line = rawLine.trimmed();
        // Drops the two-character tag such as "S "; missing fields read as empty through value().
        const QString body = line.mid(2);
        const QStringList fields = body.split(QLatin1Char('|'));
        if (line.startsWith(QLatin1String("S "))) {
            ++serial;
            // A given fourth field is the id; otherwise serial 7 gives id "s7" and entry path
            // "e7". The number is 1 when the third field is absent, but an empty or non-numeric
            // one reads as 0.
            const QString id = fields.value(3).isEmpty() ? QStringLiteral("s%1").arg(serial) : fields.value(3);
            auto made = std::make_unique<Selection>(id, fields.value(0), QStringLiteral("e%1").arg(serial),
                                                    fields.value(2, QStringLiteral("1")).toLongLong());
            if (!fields.value(1).isEmpty())
                made->type = fields.value(1);
            // Cutting path drops deeper selections of earlier lines, so the next item at a level
            // belongs to this selection. A second unindented "S" replaces root and drops the
            // earlier tree.
            path.resize(level);
            if (level == 0) {
                root = std::move(made);
                path.append(root.get());
            } else {
                path.append(path[level - 1]->appendSelection(std::move(made)));
            }
            continue;
        }
        // An item indented n levels belongs to the selection at level n-1, so a profile of the top
        // selection carries two spaces. A missing holder stops the run.
        Selection* holder = path.value(level - 1);
        if (!holder)
            qFatal("outline item without a selection: %s", qPrintable(line));
        if (line.startsWith(QLatin1String("P "))) {
            auto profile = std::make_shared<Profile>();
            profile->id = fields.value(0);
            profile->name = fields.value(1);
            profile->typeName = fields.value(2);
            // Each "name=value" pair becomes a characteristic with type id "t". "M=6*" gives value
            // "6" marked modified, while a lone "*" stays as the value. A pair without '=' gives
            // equals -1, and the whole pair becomes both name and value.
            for (const QString& pair : fields.value(3).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const qsizetype equals = pair.indexOf(QLatin1Char('='));
                QString value = pair.mid(equals + 1);
                const bool modified = value.endsWith(QLatin1Char('*')) && value.size() > 1;
                if (modified)
                    value.chop(1);
                profile->characteristics.append(std::make_shared<Characteristic>(
                    Characteristic{pair.left(equals), QStringLiteral("t"), value, modified}));
            }
            if (!holder->profiles)
                holder->profiles = ProfileList();
            holder->profiles->append(profile);
        } else if (line.startsWith(QLatin1String("R "))) {
            auto rule = std::make_shared<Rule>();
            // Rules draw from the same serial, which shifts the ids generated after them.
            rule->id = QStringLiteral("r%1").arg(++serial);
            rule->name = fields.value(0);
            rule->description = fields.value(1);
            if (!holder->rules)
                holder->rules = SharedList<Rule>();
            holder->rules->append(rule);
        } else if (line.startsWith(QLatin1String("$ "))) {
            if (!holder->costs)
                holder->costs = SharedList<Cost>();
            holder->costs->append(std::make_shared<const Cost>(Cost{QStringLiteral("pts"), QStringLiteral("p"), body}));
        } else if (line.startsWith(QLatin1String("K "))) {
            if (!holder->categories)
                holder->categories = QList<Category>();
            Category category;
            category.name = body;
            // "K Troops" gives entry id "cat-Troops".
            category.entryId = QStringLiteral("cat-") + body;
            holder->categories->append(category);
        } else if (line.startsWith(QLatin1String("N "))) {
            // An outline line cannot hold a line break, so a written backslash-n becomes a real
            // one.
            holder->notes = QString(body).replace(QLatin1String("\\n"), QLatin1String("\n"));
        } else if (line.startsWith(QLatin1String("C "))) {
            const qsizetype equals = body.indexOf(QLatin1Char('='));
            if (!holder->counters)
                holder->counters = CounterMap();
            // A non-number reads as 0, and a repeated counter name overwrites the earlier value.
            holder->counters->insert(body.left(equals), body.mid(equals + 1).toLongLong());
        } else if (line.startsWith(QLatin1String("A "))) {
            holder->attached = body;
        } else if (line == QLatin1String("D")) {
            holder->deployed = true;
        }
    }
    return root;
}

std::shared_ptr<Force> forceOf(const QString& outlines, const QString& forceName) {
    auto force = std::make_shared<Force>(QStringLiteral("force-entry"), forceName, QStringLiteral("cat"),
                                         QStringLiteral("Catalogue"), QStringLiteral("1"));
    QStringList current;
    // Parses the lines gathered since the last unindented "S" as one tree and appends it; nothing
    // is added when none were gathered.
    const auto flush = [&] {
        if (!current.isEmpty())
            force->appendSelection(selectionTree(current.join(QLatin1Char('\n'))));
        current.clear();
    };
    for (const QString& line : outlines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("S ")))
            flush();
        current.append(line);
    }
    flush();
    return force;
}

QString profileNames(const ProfileList& profiles) {
    QStringList list;
    for (const auto& profile : profiles)
        list.append(profile ? profile->name : QStringLiteral("<null>"));
    return list.join(QLatin1String(", "));
}
