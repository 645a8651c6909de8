#pragma once

#include "view_models/selection_sections.h"

#include <QString>
#include <QStringList>

class ExpansionState;
class QWidget;

// Draws the read-only sections of the selection editor from their rows
// (`SelectionSections`): profiles, rules and keywords. Values and
// descriptions from game data go through the rules-text markup built from
// escaped runs; names and keywords are plain labels; no label opens links.
class SelectionSectionsView {
public:
    // The profiles in order ("profileSection"); each profile a block
    // "profile:<index>" with its heading ("profileHeading"), first line,
    // second line and descriptions.
    static QWidget* buildProfiles(const QList<DisplayProfile>& profiles, QWidget* parent = nullptr);
    // Blocks ("ruleBlock": bold name, description) or chips ("ruleChip"),
    // indented 12 points ("rulesSection").
    static QWidget* buildRules(const DisplayRules& rules, QWidget* parent = nullptr);
    // The collapsed "Keywords" tile ("keywordsTile"), one chip per name.
    static QWidget* buildKeywords(const QStringList& names, ExpansionState* state, const QString& key,
                                  QWidget* parent = nullptr);
};
