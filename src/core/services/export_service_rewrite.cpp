// The roster rewrite for the army-import service: markers removed, the
// crusade filter, containers flattened, units sorted by category and model
// selections split with their wargear dealt out. Works on a copy read from
// the stored file; the file itself is only read.
#include "services/export_service.h"

#include "models/system_categories.h"
#include "parsers/army_list_parser.h"
#include "platform/app_exception.h"
#include "platform/file_writer.h"
#include "services/cost_service.h"
#include "services/logging_service.h"
#include "utils/number_utils.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {
// Selection type that marks a model selection; isModel compares it exactly, so any other spelling
// or case counts as a non-model entry.
const QString kModel = QStringLiteral("model");

bool isModel(const Selection& selection) { return selection.type == kModel; }
// A child with a non-empty group id is dealt out by group in split; one with no id or an empty one
// counts as ungrouped.
bool isGrouped(const Selection& selection) { return selection.entryGroupId && !selection.entryGroupId->isEmpty(); }

// Paths are only for log lines: "Squad" holding "Sergeant" logs as "Squad > Sergeant", and an
// empty parent path gives the bare name.
QString pathOf(const QString& parentPath, const Selection& selection) {
    return parentPath.isEmpty() ? selection.name : parentPath + QStringLiteral(" > ") + selection.name;
}

// An unset list and a set but empty list are both treated as absent.
template <typename T> bool present(const std::optional<T>& list) { return list && !list->isEmpty(); }

// True when any non-null profile's type name contains "weapon" in any case; no profile list means
// false.
bool hasWeaponProfile(const Selection& selection) {
    if (!selection.profiles)
        return false;
    for (const auto& profile : *selection.profiles)
        if (profile && profile->typeName.toLower().contains(QLatin1String("weapon")))
            return true;
    return false;
}

// Searches every depth below the selection, not only its direct children.
bool holdsModels(const Selection& selection) {
    for (const auto& child : selection.selections())
        if (isModel(*child) || holdsModels(*child))
            return true;
    return false;
}

// The owners of a selection list: a force (top level) or a selection.
template <typename Owner>
void flattenContainers(Owner& owner, bool isTopLevel, const QString& parentPath) {
    // Walks backwards: children lifted out of a container go in at index i and above, which the
    // loop has passed, so indices still to visit do not move. Each child is flattened before it is
    // judged, so a container whose inner containers were just lifted may then hold only models and
    // be lifted in turn.
    for (qsizetype i = qsizetype(owner.selections().size()) - 1; i >= 0; --i) {
        Selection* selection = owner.selections()[size_t(i)].get();
        const QString path = pathOf(parentPath, *selection);
        if (!selection->selections().empty())
            flattenContainers(*selection, false, path);
        // Top-level units always stay in the force; model selections and leaves are never lifted.
        if (isTopLevel || isModel(*selection) || selection->selections().empty())
            continue;
        // Taking the container out discards it, so one with its own rules, costs, categories,
        // profiles or links stays in place to keep that content.
        if (present(selection->rules) || present(selection->costs) || present(selection->categories) ||
            present(selection->profiles) || present(selection->infoLinks)) {
            LoggingService::debug(QStringLiteral("Skipping container with additional content: ") + path);
            continue;
        }
        // Each child's group id must contain the container's group id as a substring, not equal
        // it, and every child must be a model.
        const QString groupId = selection->entryGroupId.value_or(QString());
        const bool container =
            std::all_of(selection->selections().begin(), selection->selections().end(), [&](const auto& child) {
                return isModel(*child) && child->entryGroupId && child->entryGroupId->contains(groupId);
            });
        if (!container)
            continue;
        // Counted now because the move below empties the taken container's list.
        const qsizetype count = qsizetype(selection->selections().size());
        LoggingService::info(QStringLiteral("Found container selection to flatten: ") + path);
        LoggingService::debug(QStringLiteral("  Container has %1 model selections").arg(count));
        LoggingService::debug(QStringLiteral("  Container group ID: ") +
                              (selection->entryGroupId ? *selection->entryGroupId : QStringLiteral("none")));
        // The container belongs to taken from here and is destroyed with it. Its children move one
        // at a time from the front into positions i, i+1, ..., keeping their order: [A, C(m1, m2),
        // B] with C at 1 becomes [A, m1, m2, B].
        std::unique_ptr<Selection> taken = owner.takeSelection(selection);
        qsizetype at = i;
        while (!taken->selections().empty())
            owner.insertSelection(at++, taken->takeSelection(taken->selections().front().get()));
        LoggingService::info(QStringLiteral("Flattened container selection, moved %1 models up one level").arg(count));
    }
}

// Model selections of more models than this are never split.
constexpr int64_t kMaxSplitModels = 100;

// A non-owning pointer into the tree, the grouped non-model children keyed by group id in
// first-seen order, and whether the selection must become single-model copies.
struct FoundModel {
    Selection* selection = nullptr;
    bool needsSplitting = false;
    QList<std::pair<QString, QList<Selection*>>> groups;
};

// Linear search by id; an unseen id gets a new empty group at the end. The returned reference is
// used at once, before another append could move the list.
QList<Selection*>& groupList(QList<std::pair<QString, QList<Selection*>>>& groups, const QString& id) {
    for (auto& group : groups)
        if (group.first == id)
            return group.second;
    groups.append({id, {}});
    return groups.last().second;
}

// Parent before children, records every model selection with number above 1, including those kept
// whole, and descends into model selections too.
void findModels(const Selection::Children& list, const QString& parentPath, QList<FoundModel>& found) {
    for (const auto& owned : list) {
        Selection* selection = owned.get();
        const QString path = pathOf(parentPath, *selection);
        if (isModel(*selection) && selection->number > 1) {
            LoggingService::debug(QStringLiteral("Found model selection: %1 (number: %2)").arg(path).arg(selection->number));
            FoundModel model;
            model.selection = selection;
            // Only non-model children with a group id join a group; ungrouped wargear stays
            // outside.
            for (const auto& child : selection->selections())
                if (!isModel(*child) && isGrouped(*child))
                    groupList(model.groups, *child->entryGroupId).append(child.get());
            LoggingService::debug(QStringLiteral("  Found %1 groups in selection").arg(model.groups.size()));
            if (holdsModels(*selection)) {
                // Splitting would drop the models it holds: it stays whole.
                LoggingService::info(QStringLiteral("Keeping model selection whole, it holds model selections: ") + path);
            } else if (selection->number > kMaxSplitModels) {
                // One copy per model: a number no unit has (an edited or
                // damaged roster) would take the export minutes and gigabytes.
                LoggingService::info(QStringLiteral("Keeping model selection whole, it has more than %1 models: ")
                                         .arg(kMaxSplitModels) +
                                     path);
            } else {
                // A group counts only if every member has a weapon profile; the first such group
                // that fails the balance test marks the selection for splitting.
                for (const auto& [id, members] : model.groups) {
                    LoggingService::debug(QStringLiteral("  Checking group: ") + id);
                    bool allWeapons = true;
                    for (Selection* member : members) {
                        const bool weapon = hasWeaponProfile(*member);
                        LoggingService::debug(QStringLiteral("    %1 has weapon profile: %2")
                                                  .arg(member->name, weapon ? QStringLiteral("true") : QStringLiteral("false")));
                        if (!weapon) {
                            allWeapons = false;
                            break;
                        }
                    }
                    if (!allWeapons)
                        continue;
                    // Saturating sum, so a huge member number pins the total instead of
                    // overflowing.
                    int64_t total = 0;
                    bool mismatch = false;
                    for (Selection* member : members) {
                        total = NumberUtils::saturatingAdd(total, member->number);
                        mismatch = mismatch || member->number != selection->number;
                    }
                    LoggingService::debug(QStringLiteral("    Total subselections: %1, Parent number: %2")
                                              .arg(total)
                                              .arg(selection->number));
                    LoggingService::debug(QStringLiteral("    Has number mismatch: ") +
                                          (mismatch ? QStringLiteral("true") : QStringLiteral("false")));
                    // Split when numbers add up to the model count but differ per member, as 4 of
                    // one weapon and 1 of another for 5 models, or when the total exceeds the
                    // count unevenly, as 7 weapons for 5 models (7 % 5 = 2). 10 for 5 (10 % 5 = 0)
                    // stays whole. number is above 1 here, so the modulo never divides by zero.
                    if ((total == selection->number && mismatch) ||
                        (total > selection->number && total % selection->number != 0)) {
                        LoggingService::debug(QStringLiteral("    Group needs splitting: total matches parent but "
                                                             "individual numbers differ OR would create fractional wargear"));
                        model.needsSplitting = true;
                        break;
                    }
                }
            }
            // Recorded even when no split is needed; rewriteForArmyImport skips those.
            found.append(std::move(model));
        }
        if (!selection->selections().empty())
            findModels(selection->selections(), path, found);
    }
}

// Builds source.number copies of one model each, with wargear dealt out in order. Only selections
// marked for splitting come here, so the count is between 2 and kMaxSplitModels and the source
// holds no model selections.
std::vector<std::unique_ptr<Selection>> split(const FoundModel& model) {
    const Selection& source = *model.selection;
    const int64_t count = source.number;
    std::vector<std::unique_ptr<Selection>> made;
    for (int64_t k = 0; k < count; ++k) {
        LoggingService::info(QStringLiteral("Creating split selection %1 of %2").arg(k + 1).arg(count));
        std::unique_ptr<Selection> single = source.clone();
        single->number = 1;
        single->resetSelections(false);
        for (const auto& [id, members] : model.groups) {
            int64_t total = 0;
            for (Selection* member : members)
                total = NumberUtils::saturatingAdd(total, std::max<int64_t>(0, member->number));
            // Each group's total is shared as evenly as possible: q per copy, the first r copies
            // one more. For 7 weapons over 5 models, q = 1 and r = 2: copies 0 and 1 get 2, copies
            // 2 to 4 get 1.
            const int64_t q = total / count;
            const int64_t r = total % count;
            const int64_t share = q + (k < r ? 1 : 0);
            LoggingService::debug(QStringLiteral("Processing group: %1 (total selections: %2)").arg(id).arg(total));
            if (share == 0)
                continue;
            // First place of copy k's slice when members are laid end to end: with q = 1 and r =
            // 2, copies 0 to 4 start at 0, 2, 4, 5 and 6, covering places 0 to 6 once each.
            const int64_t start = k * q + std::min(k, r);
            // Places start..start+share-1 of the members laid out by number.
            QList<std::pair<QString, int64_t>> counts;
            // Each member covers its number of places in member order; copy k takes the overlap of
            // its slice with each. Members of 4 and 1 over 5 models give places 0 to 3 to the
            // first and place 4 to the second, so only the last copy gets the second member.
            int64_t place = 0;
            for (Selection* member : members) {
                const int64_t from = std::max(place, start);
                const int64_t end = NumberUtils::saturatingAdd(place, std::max<int64_t>(0, member->number));
                const int64_t to = std::min(end, start + share);
                if (to > from) {
                    // Members sharing an entry id merge into one count, kept in first-seen order.
                    auto it = std::find_if(counts.begin(), counts.end(),
                                           [&](const auto& entry) { return entry.first == member->entryId; });
                    if (it == counts.end())
                        counts.append({member->entryId, to - from});
                    else
                        it->second += to - from;
                }
                place = end;
            }
            for (const auto& [entryId, number] : counts) {
                // Always found, since counts was built from these members; the clone of the first
                // member with that entry id keeps its content, with only its number changed.
                const Selection* first = *std::find_if(members.begin(), members.end(),
                                                       [&](Selection* member) { return member->entryId == entryId; });
                std::unique_ptr<Selection> copy = first->clone();
                copy->number = number;
                LoggingService::debug(QStringLiteral("  Added: %1 (number: %2)").arg(copy->name).arg(number));
                single->appendSelection(std::move(copy));
            }
        }
        // Ungrouped wargear is shared per child the same way: number 3 over 5 copies goes one each
        // to copies 0, 1 and 2, while copies 3 and 4 skip it. Negative numbers count as 0.
        for (const auto& child : source.selections()) {
            if (isModel(*child) || isGrouped(*child))
                continue;
            const int64_t number = std::max<int64_t>(0, child->number);
            const int64_t share = number / count + (k < number % count ? 1 : 0);
            if (share == 0) {
                LoggingService::debug(QStringLiteral("  Skipped non-grouped: %1 (number: 0)").arg(child->name));
                continue;
            }
            std::unique_ptr<Selection> copy = child->clone();
            copy->number = share;
            LoggingService::debug(QStringLiteral("  Added non-grouped: %1 (number: %2)").arg(copy->name).arg(share));
            single->appendSelection(std::move(copy));
        }
        made.push_back(std::move(single));
    }
    return made;
}

// Depth-first search by pointer; at the first match the target is taken out, which destroys it,
// and the replacements go in order at its index, leaving the vector's pointers null. Returns false
// when target is not under owner.
template <typename Owner>
bool replaceInHierarchy(Owner& owner, const Selection* target, std::vector<std::unique_ptr<Selection>>& replacements) {
    for (size_t i = 0; i < owner.selections().size(); ++i) {
        Selection* element = owner.selections()[i].get();
        if (element == target) {
            owner.takeSelection(element);
            qsizetype at = qsizetype(i);
            for (auto& replacement : replacements)
                owner.insertSelection(at++, std::move(replacement));
            return true;
        }
        if (!element->selections().empty() && replaceInHierarchy(*element, target, replacements))
            return true;
    }
    return false;
}

// Looks up the first primary category's name, or "Uncategorized", in the system category list; a
// name not listed gives -1, which sorts ahead of every listed category.
qsizetype categoryPosition(const Selection& selection) {
    QString name = QStringLiteral("Uncategorized");
    if (selection.categories)
        for (const Category& category : *selection.categories)
            if (category.primary) {
                name = category.name;
                break;
            }
    const auto& categories = systemCategories();
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (categories[i]->name == name)
            return i;
    return -1;
}

// Empties the force, sorts and puts the units back. The sort is stable, so units with the same
// position and name keep roster order; names compare case-sensitively.
void sortByCategory(Force& force) {
    std::vector<std::unique_ptr<Selection>> units;
    while (!force.selections().empty())
        units.push_back(force.takeSelection(force.selections().front().get()));
    std::stable_sort(units.begin(), units.end(), [](const auto& a, const auto& b) {
        const qsizetype left = categoryPosition(*a);
        const qsizetype right = categoryPosition(*b);
        if (left != right)
            return left < right;
        return a->name < b->name;
    });
    for (auto& unit : units)
        force.appendSelection(std::move(unit));
}
} // namespace

// Markers are stripped from the raw text before parsing, so they go wherever they appear, names
// and values alike.
QString ExportService::rewriteForArmyImport(const QString& originalXml) {
    QString text = originalXml;
    text.remove(QStringLiteral("**"));
    text.remove(QStringLiteral("^^"));
    LoggingService::info(QStringLiteral("Removed ** and ^^ markers from XML"));
    ArmyList armyList = ArmyListParser::parseArmyList(text);
    LoggingService::info(QStringLiteral("Parsed XML into ArmyList object"));

    if (CostService::instance().isCrusadeForce(armyList)) {
        LoggingService::info(QStringLiteral("Crusade force detected, filtering out undeployed units"));
        for (const auto& force : armyList.forces()) {
            // Backwards, so removing a unit does not shift those still to check. Only top-level
            // units are filtered; one whose deployed flag is not true is taken out and destroyed.
            for (size_t i = force->selections().size(); i-- > 0;) {
                const Selection* unit = force->selections()[i].get();
                if (unit->deployed != true) {
                    LoggingService::debug(QStringLiteral("Removing undeployed unit: ") + unit->name);
                    force->takeSelection(unit);
                }
            }
        }
    }

    // Containers are flattened first so their models are found as model selections, then units are
    // sorted, then splits are made; replacements go in at the original's position, keeping the
    // sorted order.
    for (const auto& force : armyList.forces()) {
        LoggingService::info(QStringLiteral("\nProcessing force: ") + force->name);
        flattenContainers(*force, true, QString());
        sortByCategory(*force);
        QList<FoundModel> found;
        findModels(force->selections(), QString(), found);
        LoggingService::info(QStringLiteral("Found %1 model selections to process").arg(found.size()));
        for (const FoundModel& model : found) {
            LoggingService::info(QStringLiteral("\nProcessing model selection: %1 (number: %2)")
                                     .arg(model.selection->name)
                                     .arg(model.selection->number));
            LoggingService::info(QStringLiteral("Needs splitting: ") +
                                 (model.needsSplitting ? QStringLiteral("true") : QStringLiteral("false")));
            if (!model.needsSplitting) {
                LoggingService::info(QStringLiteral("No splitting needed for this selection"));
                continue;
            }
            LoggingService::info(QStringLiteral("Starting split process"));
            std::vector<std::unique_ptr<Selection>> made = split(model);
            const qsizetype madeCount = qsizetype(made.size());
            // Read before replaceInHierarchy destroys the selection this points to.
            const bool topLevel = model.selection->parent() == nullptr;
            const bool replaced = replaceInHierarchy(*force, model.selection, made);
            if (topLevel)
                LoggingService::info(QStringLiteral("Replaced original selection with %1 new selections").arg(madeCount));
            else
                LoggingService::info(QStringLiteral("Replaced nested selection: ") +
                                     (replaced ? QStringLiteral("true") : QStringLiteral("false")));
        }
    }
    LoggingService::info(QStringLiteral("\nGenerating modified XML"));
    return ArmyListParser::generateXml(armyList);
}

// Reads the stored file whole as UTF-8, rewrites it and writes the result into directory under the
// sanitized roster name plus "_modified.xml", returning that path. An unreadable file throws
// FileSystemError with the file path.
QString ExportService::_createModifiedXmlTempFile(const QString& file, const QString& rosterName,
                                                  const QString& directory) {
    LoggingService::info(QStringLiteral("Starting XML modification process"));
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot read the roster file: ") + source.errorString(), file);
    const QString text = QString::fromUtf8(source.readAll());
    LoggingService::info(QStringLiteral("Read original XML file, length: %1").arg(text.size()));
    const QString rewritten = rewriteForArmyImport(text);
    const QString path = QDir(directory).filePath(sanitizeFilename(rosterName) + QStringLiteral("_modified.xml"));
    FileWriter::instance().writeWhole(path, rewritten.toUtf8());
    LoggingService::info(QStringLiteral("Created modified temp file: ") + path);
    return path;
}
