#pragma once

#include "models/army_list.h"
#include "rules/data_walk_guard.h"
#include "rules/rules_subject.h"
#include "view_models/selection_sections.h"

#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class ConstraintsService;
class RulesEngine;

// The option tree of the selection editor, without widgets: from the unit's
// catalogue entry, the selection that holds its options and the set of
// expanded-tile keys it builds plain nodes (spacers, group tiles, option
// tiles) that the page only draws. The nodes also name the selection and
// group a control acts on (`OptionTarget`), which `OptionEditing` reads.

enum class OptionNodeKind { Spacer, Group, Option };
enum class OptionControl { None, CheckBox, Stepper };

// What a control of an option acts on.
struct OptionTarget {
    Shared<SelectionEntry> entry{};
    // The holding selection; null when it is a placeholder (the option above
    // is not chosen): such a control is disabled and changes nothing.
    Selection* holding = nullptr;
    // For an option inside a group: the group's id and the group's own path
    // (the entry-group path an added child gets).
    bool inGroup = false;
    QString groupId{};
    QString groupPath{};
    // The entry link the option was reached through (empty without one).
    QString entryLinkId{};
};

struct OptionNode {
    OptionNodeKind kind = OptionNodeKind::Spacer;
    // The expanded-tile key (group tiles and option tiles outside groups);
    // empty for spacers and for the options inside groups, which have none.
    QString key{};
    // A key unique within one tree, for the widgets' object names.
    QString nodeKey{};
    QString title{};
    // A group's count, or the number a stepper shows.
    int64_t count = 0;
    OptionControl control = OptionControl::None;
    bool checked = false;
    // The option's cost text (options inside groups; empty when none).
    QString costText{};
    // Whether the tile has something to expand (an expand marker).
    bool expandable = false;
    bool expanded = false;
    // Whether the control may change anything (the holding selection is
    // part of the roster).
    bool enabled = false;
    // Whether the content below (profiles, rules, children) was built.
    bool contentBuilt = false;
    OptionTarget target{};
    QList<DisplayProfile> profiles{};
    std::optional<DisplayRules> rules{};
    QList<OptionNode> children{};
};

// The inputs of one build.
struct OptionTreeInputs {
    const RulesEngine* engine = nullptr;
    const ConstraintsService* constraints = nullptr;
    // The roster the cost texts and the crusade test read.
    const ArmyList* roster = nullptr;
    // The unit being edited: the context of every hidden check and condition.
    Selection* selectedSelection = nullptr;
    // The device setting `selectionGroupsStartExpanded`.
    bool groupsStartExpanded = true;
};

class OptionTree {
public:
    // `expandedKeys` is the page's set of expanded-tile keys; a group tile
    // adds its own key when the setting asks for it, unless the user
    // collapsed that group (`userCollapsedKeys`).
    OptionTree(const OptionTreeInputs& inputs, QSet<QString>& expandedKeys,
               const QSet<QString>& userCollapsedKeys = {});

    // The option list of the unit's entry with the unit as holding selection.
    QList<OptionNode> build(const SelectionEntry& unitEntry, Selection& unit);

    // --- The steps of the build (each returns what it builds) ---------------
    QList<OptionNode> _buildSelectionsEntries(const SelectionEntry& entry, Selection& holding,
                                              const QString& parentGroupName = {});
    QList<OptionNode> _buildSelectionEntryGroups(const SelectionEntry& entry, Selection& holding,
                                                 const QString& groupPath);
    QList<OptionNode> _buildEntryLinks(const SharedList<EntryLink>& links, Selection& holding,
                                       const QString& groupPath);
    std::optional<OptionNode> _buildSelectionGroupTiles(const SelectionEntryGroup& group, Selection& holding,
                                                        const QString& parentGroupName = {});
    OptionNode buildSelectionTile(const Shared<SelectionEntry>& entry, Selection& optionSelection,
                                  Selection& holding, const QString& groupPath, const QString& entryLinkId = {});
    bool _hasUnhiddenElements(const SelectionEntryGroup& group) const;
    bool hasSingleSelectionConstraint(const SelectionEntry& entry, Selection& optionSelection,
                                      Selection& holding) const;

    // The numbers of the selection's children whose entry-group path holds
    // the group id (models only: of type "model"), at every depth.
    static int64_t _countSelectionsInGroupRecursively(const Selection& selection, const QString& groupId,
                                                      bool modelsOnly);
    // "Crusade", and "Enhancement" in a crusade roster.
    static QStringList _collapsedGroupNames(bool crusadeRoster);
    // Whether a tile's control goes under its name: 45 % of the width
    // available to the title is less than the control needs (24 for a check
    // box, 104 for a stepper).
    static bool controlBelowName(double titleWidth, OptionControl control);
    // 1 "Warlord", 2 "Enhancements", 3 "Crusade", else 0.
    static int titlePriority(const QString& title);

    // The child a control of the option shows and acts on: inside a group the
    // member of that group (last segment of its entry-group path) with the
    // entry id; outside groups the child with the entry id and no entry-group
    // path. Null when there is none.
    static Selection* shownChild(const Selection& holding, const QString& entryId,
                                 const std::optional<QString>& groupId);
    // The first child whose entry path ends in the entry id; null when none.
    static Selection* getExistingSelection(const Selection& holding, const QString& entryId);

private:
    // A new placeholder selection ("Default Selection", empty id, number 0),
    // kept for the life of the build.
    Selection& placeholder();
    bool visible(const RulesSubject& record) const;
    bool isPlaceholder(const Selection& selection) const;
    Shared<SelectionEntry> resolved(const Shared<SelectionEntry>& entry) const;
    OptionNode groupOption(const Shared<SelectionEntry>& entry, const SelectionEntryGroup& group,
                           const QString& ownPath, const QString& groupKey, const QList<Selection*>& members,
                           bool singleChoice, Selection& holding, const QString& entryLinkId);

    OptionTreeInputs m_in;
    QSet<QString>& m_expandedKeys;
    // A copy (implicitly shared, so cheap): the default argument is a
    // temporary that ends with the constructor's full expression.
    const QSet<QString> m_userCollapsed;
    bool m_crusade = false;
    std::vector<std::unique_ptr<Selection>> m_placeholders;
    DataWalkGuard m_guard{QStringLiteral("option tree")};
};
