/*
 * Builds the widget trees for the read-only profile, rule and keyword sections from their display
 * rows; each builder returns a new widget under the given parent and keeps no state of its own.
 * Every label gets an object name and a theme text style through TextStyleHelpers, and rows of
 * several items are laid out by FlowLayout. Characteristic values are either escaped or parsed
 * into rules-text markup before they are placed inside the HTML of their label.
 */
#include "widgets/selection_sections_view.h"

#include "theme/text_style_helpers.h"
#include "utils/ui_utils.h"
#include "widgets/expansion_tile.h"
#include "widgets/flow_layout.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// "Name: value" pairs side by side, one label each: the name in bold, the
// value as plain text or in the rules-text markup (both escaped).
QWidget* characteristicLine(const QList<DisplayCharacteristic>& characteristics, bool markedUp, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* flow = new FlowLayout(row, 12, 2);
    for (const DisplayCharacteristic& characteristic : characteristics) {
        // Only a profile's second line is marked up (see buildProfiles); the first line shows its
        // values as escaped plain text.
        const QString value = markedUp ? UIUtils::richTextHtml(TextUtils::parseRichText(characteristic.value))
                                       : characteristic.value.toHtmlEscaped();
        QLabel* cell = UIUtils::richTextLabel(QString(), row);
        // Each "name: value" pair stays on one line inside its own cell.
        cell->setWordWrap(false);
        cell->setObjectName(QStringLiteral("characteristic"));
        // The name and its colon are escaped together before the bold tags are added, so a name
        // holding < or & shows literally; the value is HTML by this point.
        cell->setText(QStringLiteral("<b>") + (characteristic.name + QStringLiteral(": ")).toHtmlEscaped() +
                      QStringLiteral("</b>") + value);
        TextStyleHelpers::styleText(cell, AppColors::Role::primaryText, 14);
        flow->addWidget(cell);
    }
    return row;
}

} // namespace

QWidget* SelectionSectionsView::buildProfiles(const QList<DisplayProfile>& profiles, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("profileSection"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The index names each block and decides the gaps: 16 pixels go only between two blocks, none
    // before the first one.
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const DisplayProfile& profile = profiles.at(i);
        if (i > 0)
            layout->addSpacing(16);
        auto* block = new QWidget(section);
        block->setObjectName(QStringLiteral("profile:%1").arg(i));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        // A profile with only descriptions packs its lines closer (2) than one with characteristic
        // lines (6).
        blockLayout->setSpacing(profile.descriptionsOnly ? 2 : 6);
        // The heading is optional; without it the block starts at its first non-empty line.
        if (profile.heading) {
            QLabel* heading = UIUtils::plainLabel(*profile.heading, block);
            heading->setObjectName(QStringLiteral("profileHeading"));
            heading->setWordWrap(true);
            TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, 15, true);
            blockLayout->addWidget(heading);
        }
        // An empty characteristic list adds no row, so it leaves no gap.
        if (!profile.firstLine.isEmpty())
            blockLayout->addWidget(characteristicLine(profile.firstLine, false, block));
        if (!profile.secondLine.isEmpty())
            blockLayout->addWidget(characteristicLine(profile.secondLine, true, block));
        for (const QString& description : profile.descriptions) {
            // Each description becomes its own label, top-left aligned, in the order given.
            QLabel* paragraph = UIUtils::richTextLabel(description, block);
            paragraph->setObjectName(QStringLiteral("profileDescription"));
            paragraph->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            TextStyleHelpers::styleText(paragraph, AppColors::Role::primaryText, 14);
            blockLayout->addWidget(paragraph);
        }
        layout->addWidget(block);
    }
    return section;
}

QWidget* SelectionSectionsView::buildRules(const DisplayRules& rules, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("rulesSection"));
    auto* layout = new QVBoxLayout(section);
    // The 12-pixel left margin indents the whole section, in both the block form and the chip
    // form.
    layout->setContentsMargins(12, 0, 0, 0);
    layout->setSpacing(0);
    // rules.blocks picks the layout: one block per rule with its bold name over its description,
    // or a single chip list built by UIUtils::buildRules.
    if (rules.blocks) {
        for (const DisplayRule& rule : rules.rules) {
            auto* block = new QWidget(section);
            block->setObjectName(QStringLiteral("ruleBlock"));
            auto* blockLayout = new QVBoxLayout(block);
            // Section spacing is 0, so this bottom margin of 8 is the only gap between consecutive
            // rule blocks.
            blockLayout->setContentsMargins(0, 0, 0, 8);
            blockLayout->setSpacing(2);
            QLabel* name = UIUtils::plainLabel(rule.name, block);
            name->setObjectName(QStringLiteral("ruleName"));
            name->setWordWrap(true);
            TextStyleHelpers::styleText(name, AppColors::Role::primaryText, 14, true);
            QLabel* description = UIUtils::richTextLabel(rule.description, block);
            description->setObjectName(QStringLiteral("ruleDescription"));
            TextStyleHelpers::styleText(description, AppColors::Role::primaryText, 14);
            blockLayout->addWidget(name);
            blockLayout->addWidget(description);
            layout->addWidget(block);
        }
    } else {
        // The name and description pairs keep the order of rules.rules.
        QList<RuleText> chips;
        for (const DisplayRule& rule : rules.rules)
            chips.append({rule.name, rule.description});
        layout->addWidget(UIUtils::buildRules(chips, section));
    }
    return section;
}

QWidget* SelectionSectionsView::buildKeywords(const QStringList& names, ExpansionState* state, const QString& key,
                                              QWidget* parent) {
    // state and key go to the tile unchanged.
    auto* tile = new ExpansionTile(key, state, QStringLiteral("Keywords"), parent);
    tile->setObjectName(QStringLiteral("keywordsTile"));
    // The background is named by a colour role in a dynamic property, not given as a colour value.
    tile->setProperty("backgroundColor", QStringLiteral("secondaryCardBackground"));
    // The chip container lives in the tile's body and is added to its body layout once every chip
    // is in it.
    auto* chips = new QWidget(tile->body());
    auto* flow = new FlowLayout(chips, 4, 4);
    for (const QString& name : names) {
        QLabel* chip = UIUtils::plainLabel(name, chips);
        chip->setObjectName(QStringLiteral("keywordChip"));
        TextStyleHelpers::styleText(chip, AppColors::Role::darkText, 12);
        chip->setProperty("backgroundColor", QStringLiteral("chipBackground"));
        // These margins pad the chip's text inside its background.
        chip->setContentsMargins(6, 2, 6, 2);
        flow->addWidget(chip);
    }
    tile->bodyLayout()->addWidget(chips);
    return tile;
}
