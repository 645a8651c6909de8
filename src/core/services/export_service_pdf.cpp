// The PDF of a roster: one block per top-level selection with its options,
// profile sections, rules and categories (built here), drawn on A4 pages by
// the installed PdfRenderer, then offered through the save-file dialog.

#include "services/export_service.h"

#include "models/profile_grouping.h"
#include "models/system_categories.h"
#include "platform/app_exception.h"
#include "platform/file_operations.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "services/platform_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const QString kKeywords = QStringLiteral("Keywords");
const QString kDescription = QStringLiteral("Description");
const QString kUnitProfiles = QStringLiteral("Unit Profiles");
const QString kWeaponProfiles = QStringLiteral("Weapon Profiles");
const QString kOtherProfiles = QStringLiteral("Other Profiles");
const QString kBlackSquare = QStringLiteral("■");
// Deeper selection trees are refused (the block is left empty).
constexpr int kMaxDepth = 64;

// The value of the first characteristic of that name; none when absent.
std::optional<QString> characteristic(const Profile& profile, const QString& name) {
    // Null entries are skipped; a matching characteristic with an empty value is still answered,
    // unlike filledCharacteristic below.
    for (const auto& item : profile.characteristics) {
        if (item && item->name == name)
            return item->value;
    }
    return std::nullopt;
}

// The first characteristic of that name with a value; empty when none has one.
QString filledCharacteristic(const Profile& profile, const QString& name) {
    for (const auto& item : profile.characteristics) {
        if (item && item->name == name && !item->value.isEmpty())
            return item->value;
    }
    return {};
}

// Keywords and Description never become table columns; they go to a row's keywords and description
// instead.
bool isShownCharacteristic(const Characteristic& item) {
    return item.name != kKeywords && item.name != kDescription;
}

// "**x**" and then "^^x^^" on one line become "x".
QString unwrap(QString text) {
    // Both patterns are non-greedy and do not cross line breaks, so each marker pair closes at the
    // nearest match: "**a** and **b**" becomes "a and b". Bold markers are removed before caret
    // markers.
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.*?)\\*\\*"));
    static const QRegularExpression caret(QStringLiteral("\\^\\^(.*?)\\^\\^"));
    text.replace(bold, QStringLiteral("\\1"));
    text.replace(caret, QStringLiteral("\\1"));
    return text;
}

// Each "■" starts a list item on a line of its own: a line break and "-", or
// only "-" where it begins a line already (nothing but blanks before it on
// its line), so that a list written one item a line keeps one item a line.
QString itemLines(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c != kBlackSquare.front()) {
            out.append(c);
            continue;
        }
        // Example: "Rules: ■ A ■ B" gives "Rules: \n- A \n- B", because each ■ follows text on its
        // line. In "\n ■ X" only blanks precede the ■, so it becomes "\n - X" with no extra break.
        const qsizetype lineStart = out.lastIndexOf(QLatin1Char('\n')) + 1;
        const bool atLineStart =
            std::all_of(out.cbegin() + lineStart, out.cend(), [](QChar b) { return b.isSpace(); });
        if (!atLineStart)
            out.append(QLatin1Char('\n'));
        out.append(QLatin1Char('-'));
    }
    return out;
}

// A selection without categories, or without one flagged primary, counts as "Uncategorized".
QString primaryCategoryName(const Selection& selection) {
    if (selection.categories) {
        for (const Category& category : *selection.categories) {
            if (category.primary)
                return category.name;
        }
    }
    return QStringLiteral("Uncategorized");
}

// Answers -1 for a name missing from the system category list, so such selections sort before
// every listed category in _buildPdfContent.
qsizetype categoryPosition(const Selection& selection) {
    const QString name = primaryCategoryName(selection);
    const auto& categories = systemCategories();
    for (qsizetype index = 0; index < categories.size(); ++index) {
        if (categories[index]->name == name)
            return index;
    }
    return -1;
}

// The three profile lists of one block, filled by addChildProfiles and turned into sections in
// this order.
struct ProfileGroups {
    ProfileList unit;
    ProfileList weapons;
    ProfileList other;
};

// Depth first, a selection's own profiles before its children's; a child
// without a name is skipped with everything below it.
void addChildProfiles(const Selection& selection, ProfileGroups& groups, int depth) {
    // The depth guard throws instead of recursing further; _buildPdfSelection catches the
    // exception and answers an empty block marked failed.
    if (depth > kMaxDepth)
        throw AppException(QStringLiteral("Selection tree deeper than %1 levels").arg(kMaxDepth));
    if (selection.profiles) {
        for (const auto& profile : *selection.profiles) {
            if (!profile)
                continue;
            // Only a type named exactly "Unit" counts as a unit profile. Any type whose
            // lower-cased name contains "weapon", such as "Ranged Weapons", counts as a weapon;
            // everything else is other.
            if (profile->typeName == QLatin1String("Unit"))
                groups.unit.append(profile);
            else if (profile->typeName.toLower().contains(QLatin1String("weapon")))
                groups.weapons.append(profile);
            else
                groups.other.append(profile);
        }
    }
    for (const auto& child : selection.selections()) {
        if (!child->name.isEmpty())
            addChildProfiles(*child, groups, depth + 1);
    }
}

// Empty names are dropped before joining, so a null rule or a nameless category leaves no stray ",
// ".
QString joinedNames(const QStringList& names) {
    QStringList filled;
    for (const QString& name : names) {
        if (!name.isEmpty())
            filled.append(name);
    }
    return filled.join(QStringLiteral(", "));
}

void showExportFailed(const QString& message) {
    Notifier::instance().showSnackbar(Snackbar::error(QStringLiteral("Export Failed"), message));
}

} // namespace

// Builds one table section. Profiles are deduplicated by name plus Range, the columns come from
// the first kept profile, and each kept profile gives one row.
PdfSection ExportService::_buildPdfProfileTable(const QString& title, const ProfileList& profiles,
                                                const OrderedMap<int64_t>& counts, int64_t modelCount) {
    PdfSection section;
    section.title = title;
    // One profile per name and range, the first met.
    ProfileList shown;
    QSet<QString> rowKeys;
    for (const auto& profile : profiles) {
        if (!profile)
            continue;
        const QString rowKey = profile->name + QStringLiteral("::") + characteristic(*profile, QStringLiteral("Range")).value_or(QString());
        if (rowKeys.contains(rowKey))
            continue;
        rowKeys.insert(rowKey);
        shown.append(profile);
    }
    if (shown.isEmpty())
        return section;

    // Columns follow the first shown profile's order. BS and WS share one "BS/WS" column, so
    // ranged and melee rows line up; characteristics of later profiles outside these columns are
    // not shown.
    for (const auto& item : shown.first()->characteristics) {
        if (!item || !isShownCharacteristic(*item))
            continue;
        const QString column = item->name == QLatin1String("BS") || item->name == QLatin1String("WS")
                                   ? QStringLiteral("BS/WS")
                                   : item->name;
        if (!section.columns.contains(column))
            section.columns.append(column);
    }

    for (const auto& profile : shown) {
        PdfProfileRow row;
        // A count is looked up by profileKey and defaults to 1. A sole unit profile with count 1
        // in a 5-model unit gets the label "Name (x5)". Otherwise a count of 3 gives "Name (x3)",
        // and any ➤ in the name becomes >.
        const int64_t count = counts.value(profileKey(*profile)).value_or(1);
        if (title == kUnitProfiles && count == 1 && shown.size() == 1 && modelCount >= 2) {
            row.label = profile->name + QStringLiteral(" (x") + QString::number(modelCount) + QLatin1Char(')');
        } else {
            row.label = QString(profile->name).replace(QStringLiteral("➤"), QStringLiteral(">"));
            if (count >= 2)
                row.label += QStringLiteral(" (x") + QString::number(count) + QLatin1Char(')');
        }
        const bool hasValues = std::any_of(profile->characteristics.begin(), profile->characteristics.end(),
                                           [](const auto& item) {
                                               return item && isShownCharacteristic(*item) && !item->value.isEmpty();
                                           });
        // A profile whose shown characteristics are all empty gets no value cells, so its
        // row.values stays empty.
        if (hasValues) {
            QStringList cells;
            for (const QString& column : section.columns) {
                // BS is preferred over WS. An empty BS/WS cell stays empty and is not unwrapped,
                // while other empty cells read "-".
                if (column == QLatin1String("BS/WS")) {
                    QString value = filledCharacteristic(*profile, QStringLiteral("BS"));
                    if (value.isEmpty())
                        value = filledCharacteristic(*profile, QStringLiteral("WS"));
                    cells.append(value.replace(kBlackSquare, QStringLiteral("-")));
                } else {
                    QString value = filledCharacteristic(*profile, column);
                    if (value.isEmpty())
                        value = QStringLiteral("-");
                    cells.append(unwrap(value.replace(kBlackSquare, QStringLiteral("-"))));
                }
            }
            row.values = cells;
        }
        const QString keywords = characteristic(*profile, kKeywords).value_or(QString());
        // A keywords value of just "-" counts as no keywords.
        if (!keywords.isEmpty() && keywords != QLatin1String("-"))
            row.keywords = QString(keywords).replace(kBlackSquare, QStringLiteral("-"));
        if (title == kOtherProfiles) {
            const QString description =
                unwrap(itemLines(characteristic(*profile, kDescription).value_or(QString())));
            // An invulnerable-save profile without "*" in its name drops its description; one
            // whose name holds "*" keeps it.
            const bool plainInvulnerable = profile->name.contains(QLatin1String("Invulnerable Save")) &&
                                           !profile->name.contains(QLatin1Char('*'));
            if (!description.isEmpty() && !plainInvulnerable)
                row.description = description;
        }
        section.rows.append(row);
    }
    return section;
}

// Builds the block of one top-level selection: its cost text, one option line per named direct
// child ("- 2x Name" when its number is above 1), the profile sections, rules and categories. Any
// exception, including the depth guard's, is logged and gives an empty block marked failed, so the
// remaining selections are still built.
PdfBlock ExportService::_buildPdfSelection(const Selection& selection, const ArmyList& armyList) const {
    try {
        PdfBlock block;
        block.name = selection.name;
        block.costText = CostService::instance().getSelectionCostText(selection, armyList);
        for (const auto& child : selection.selections()) {
            if (child->name.isEmpty())
                continue;
            QString option = QStringLiteral("- ");
            if (child->number > 1)
                option += QString::number(child->number) + QStringLiteral("x ");
            block.options.append(option + child->name);
        }
        ProfileGroups groups;
        addChildProfiles(selection, groups, 0);
        // The counts and the model count come from the whole selection, while the sections hold
        // only profiles reached through named children, because addChildProfiles skips nameless
        // ones.
        const GroupedProfiles grouped = getAllProfilesGrouped(selection);
        const int64_t modelCount = getTotalModelCount(selection);
        const std::pair<const QString*, const ProfileList*> sections[] = {
            {&kUnitProfiles, &groups.unit}, {&kWeaponProfiles, &groups.weapons}, {&kOtherProfiles, &groups.other}};
        for (const auto& [title, profiles] : sections) {
            if (!profiles->isEmpty())
                block.sections.append(_buildPdfProfileTable(*title, *profiles, grouped.counts, modelCount));
        }
        if (selection.rules) {
            QStringList names;
            for (const auto& rule : *selection.rules)
                names.append(rule ? rule->name : QString());
            block.rules = joinedNames(names);
        }
        if (selection.categories) {
            QStringList names;
            for (const Category& category : *selection.categories)
                names.append(category.name);
            block.categories = joinedNames(names);
        }
        return block;
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("Error building PDF selection: ") + errorText(error));
        PdfBlock empty;
        empty.failed = true;
        return empty;
    }
}

// Collects the top-level selections of every force. The "Show/Hide Options" entry is skipped, and
// in a crusade roster so is every selection whose deployed is not exactly true, which includes an
// unset value.
QList<PdfBlock> ExportService::_buildPdfContent(const ArmyList& armyList) const {
    const bool crusade = CostService::instance().isCrusadeForce(armyList);
    QList<std::pair<qsizetype, const Selection*>> chosen;
    for (const auto& force : armyList.forces()) {
        for (const auto& selection : force->selections()) {
            if (selection->name == QLatin1String("Show/Hide Options"))
                continue;
            if (crusade && selection->deployed != true)
                continue;
            chosen.append({categoryPosition(*selection), selection.get()});
        }
    }
    // Sorted by system category position (unlisted categories, at -1, come first), then by a
    // case-sensitive name compare; stable_sort keeps the forces' order among equal names.
    std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return QString::compare(a.second->name, b.second->name) < 0;
    });
    QList<PdfBlock> blocks;
    blocks.reserve(chosen.size());
    for (const auto& [position, selection] : chosen)
        blocks.append(_buildPdfSelection(*selection, armyList));
    return blocks;
}

QCoro::Task<> ExportService::exportPdf(std::shared_ptr<ArmyList> armyList) {
    try {
        if (!armyList)
            throw AppException(QStringLiteral("No roster to export"));
        // The PDF is rendered in memory before any file exists, so a rendering failure leaves
        // nothing on disk.
        const QByteArray pdf = PdfRenderer::instance().render(_buildPdfContent(*armyList));
        // A folder of our own (mode 0700) under the shared temporary folder;
        // the save dialog still suggests "<safe name>.pdf".
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vantrel-export-XXXXXX"));
        if (!folder.isValid())
            throw AppException(QStringLiteral("Cannot create a temporary folder: ") + folder.errorString());
        const QString path = folder.filePath(sanitizeFilename(armyList->name) + QStringLiteral(".pdf"));
        FileWriter::instance().writeWhole(path, pdf);
        const QStringList files{path};
        co_await platformService().shareFiles(files, QString(), QStringLiteral(".pdf"));
        // A failed deletion is reported as an error. The folder itself is removed when it goes out
        // of scope, on the error path too.
        if (const std::optional<QString> reason = FileOperations::removeFile(path))
            throw FileSystemError(QStringLiteral("Cannot delete the temporary file: ") + *reason, path);
    } catch (const std::exception& error) {
        LoggingService::error(QStringLiteral("[ExportService] PDF export failed"), LogError(error));
        showExportFailed(QStringLiteral("Failed to export PDF: ") + errorText(error));
    }
}
