// The calculator's results section: the heading with its two actions, the
// target table (one expandable row per target) and the weapon breakdown table.

#include "screens/mathhammer_screen.h"

#include "modals/custom_target_dialog.h"
#include "platform/async.h"
#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_results_view.h"
#include "view_models/mathhammer_storage.h"
#include "widgets/elided_label.h"
#include "widgets/expansion_tile.h"
#include "widgets/results_heading.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Role = AppColors::Role;

// Relative widths of the first eight target columns; the last two are 40 px.
constexpr int kTargetWeights[] = {8, 20, 8, 8, 8, 8, 12, 12};
// Relative widths of the breakdown columns (tenths).
constexpr int kBreakdownWeights[] = {20, 8, 10, 10, 10, 10, 10, 10};

// Header cells are plain QLabels that wrap; value cells are ElidedLabels. Every cell carries its
// full text as a tooltip, so cut-off values stay readable. A custom cell gets the stratagem colour
// background with white text and no colour role; only headers are bold.
QLabel* cell(const QString& text, QWidget* parent, bool header, bool leftAlign, bool custom = false) {
    // Titles wrap onto a second line rather than lose their words; values elide.
    QLabel* label = header ? new QLabel(text, parent) : new ElidedLabel(text, parent);
    if (header) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    // Callers overwrite this name for value cells and breakdown cells; target header cells keep
    // "headerCell".
    label->setObjectName(header ? QStringLiteral("headerCell") : QStringLiteral("targetCell"));
    label->setAlignment((leftAlign ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    label->setToolTip(UIUtils::plainToolTip(text));
    if (custom) {
        ThemeFollower::styleSheet(
            label, QStringLiteral("QLabel { background-color: @yourTurnStratagem; color: @white;"
                                  " border-radius: 6px; padding: 2px 6px; }"));
        TextStyleHelpers::styleText(label, std::nullopt, 14, header);
    } else {
        TextStyleHelpers::styleText(label, Role::primaryText, 14, header);
    }
    return label;
}

// A rounded button in white on `fill` (a turn colour).
QPushButton* pillButton(const QString& name, const QString& text, QWidget* parent, Role fill) {
    // The fill role's name is put into the sheet as an @ theme colour, so the button follows theme
    // changes.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    ThemeFollower::styleSheet(button,
                              QStringLiteral("QPushButton { background-color: @%1; color: @white;"
                                             " border-radius: 14px; padding: 6px 14px; font-weight: bold; }")
                                  .arg(AppColors::roleName(fill)));
    return button;
}

} // namespace

// Add Custom Target appears only while canAddCustomTarget allows it, and Unhide Targets only while
// some target is hidden. anyHidden is also handed to ResultsHeading. With no weapon profiles, a
// message replaces the target table.
QWidget* MathHammerScreen::buildDamageResultsSection() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("resultsCard"));
    ThemeFollower::styleSheet(card, QStringLiteral("QFrame#resultsCard { background-color: @cardBackground;"
                                                   " border: 1px solid @cardBorder; border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    // The title has no parent here; it is passed to ResultsHeading along with the buttons.
    QLabel* title = UIUtils::plainLabel(QStringLiteral("Results"));
    title->setObjectName(QStringLiteral("resultsTitle"));
    TextStyleHelpers::styleText(title, Role::primaryText, 16, true);
    QList<QPushButton*> buttons;
    if (MathHammerResults::canAddCustomTarget(*m_state)) {
        QPushButton* add = pillButton(QStringLiteral("addCustomTargetButton"),
                                      QStringLiteral("Add Custom Target"), card, Role::yourTurnStratagem);
        connect(add, &QPushButton::clicked, this, [this] { addNewCustomTarget(); });
        buttons.append(add);
    }
    const bool anyHidden = MathHammerResults::anyTargetHidden(*m_state);
    if (anyHidden) {
        QPushButton* unhide = pillButton(QStringLiteral("unhideTargetsButton"),
                                         QStringLiteral("Unhide Targets"), card, Role::opponentTurnStratagem);
        connect(unhide, &QPushButton::clicked, this, [this] { unhideAllTargets(); });
        buttons.append(unhide);
    }
    layout->addWidget(new ResultsHeading(title, buttons, anyHidden, card));

    if (m_state->weaponProfiles.isEmpty()) {
        QLabel* none = UIUtils::plainLabel(QStringLiteral("No weapons available for calculation"), card);
        none->setObjectName(QStringLiteral("noWeaponsForCalculation"));
        TextStyleHelpers::styleText(none, Role::primaryText, 14);
        layout->addWidget(none);
    } else {
        layout->addWidget(buildTargetProfilesTable());
    }
    return card;
}

// The header row lines up with each row's cells through the shared weights. Each target row is an
// ExpansionTile keyed by row.key on the shared m_expansions, so open rows stay open across
// rebuilds. A row's body is the weapon breakdown for that target.
QWidget* MathHammerScreen::buildTargetProfilesTable() {
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("targetTable"));
    auto* column = new QVBoxLayout(table);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // Header: eight titles, the 40-unit column of the simulation button and
    // room for the hide button and the arrow.
    auto* header = new QWidget(table);
    header->setObjectName(QStringLiteral("targetHeaderRow"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(4);
    const QStringList titles{QStringLiteral("Number"),
                             QStringLiteral("Target"),
                             QStringLiteral("T"),
                             QStringLiteral("W"),
                             QStringLiteral("Sv"),
                             QStringLiteral("Invul"),
                             QStringLiteral("Average Damage"),
                             QStringLiteral("Average Models Killed")};
    for (int i = 0; i < titles.size(); ++i) {
        // Columns 2 to 5 (T, W, Sv, Invul) are left-aligned; Number, Target and the two averages
        // are centred. Rows use the same rule, so headers sit over their values.
        const bool left = i >= 2 && i <= 5;
        // Eight titles index the eight entries of kTargetWeights; a new column needs a weight
        // added there.
        headerRow->addWidget(cell(titles[i], header, true, left), kTargetWeights[i]);
    }
    // 40 + 40 + 4 + 16 = 100 px of fixed room, kept equal to the space the row's two 40 px buttons
    // and the tile's arrow take, so the weighted columns line up.
    headerRow->addSpacing(40 + 40 + 4 + 16);
    column->addWidget(header);

    for (const TargetTableRow& row : MathHammerResults::targetRows(*m_state)) {
        auto* tile = new ExpansionTile(row.key, m_expansions, QString(), table);
        // The object name includes the row key, so each row can be found on its own.
        tile->setObjectName(unitObjectName(QStringLiteral("targetRow"), row.key));
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("targetRowCells"));
        auto* cells = new QHBoxLayout(rowWidget);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(4);
        const QStringList texts{row.number, row.name,  row.toughness,     row.wounds,
                                row.save,   row.invul, row.averageDamage, row.averageModelsKilled};
        for (int i = 0; i < texts.size(); ++i) {
            const bool left = i >= 2 && i <= 5;
            // Only the Target column of a custom row gets the custom highlight.
            QLabel* c = cell(texts[i], rowWidget, false, left, i == 1 && row.isCustom);
            // Value cells are named after their column, e.g. "cell:Average Damage".
            c->setObjectName(QStringLiteral("cell:") + titles[i]);
            cells->addWidget(c, kTargetWeights[i]);
        }
        QToolButton* simulate =
            UIUtils::toolButton(rowWidget, QStringLiteral("simulationButton"), QStringLiteral("▥"),
                                QStringLiteral("Monte Carlo Simulation"));
        simulate->setFixedWidth(40);
        TextStyleHelpers::styleText(simulate, Role::primaryText, 18);
        QToolButton* hide = UIUtils::toolButton(rowWidget, QStringLiteral("hideTargetButton"),
                                                QStringLiteral("⊘"), QStringLiteral("Hide target"));
        hide->setFixedWidth(40);
        TextStyleHelpers::styleText(hide, Role::primaryText, 18);
        const QString name = row.target.name;
        // A custom row passes its index, with 0 when the row has none; a built-in target passes
        // nullopt. The hide toggle identifies the target by name plus this index.
        const std::optional<int> customIndex =
            row.isCustom ? std::optional<int>(row.customIndex.value_or(0)) : std::nullopt;
        connect(hide, &QToolButton::clicked, this,
                [this, name, customIndex] { toggleTargetHide(name, customIndex); });
        // The target is copied by value, so the button's lambda does not depend on the row list,
        // which is rebuilt.
        const TargetProfile target = row.target;
        connect(simulate, &QToolButton::clicked, this, [this, target] { openMonteCarloDetail(target); });
        cells->addWidget(simulate);
        cells->addWidget(hide);
        tile->setHeaderWidget(rowWidget);
        // Only custom rows react to a tap on the header; it opens their editor at the row's index,
        // 0 when the row has none.
        if (row.isCustom) {
            const int index = row.customIndex.value_or(0);
            tile->setHeaderTapHandler([this, index] { showEditCustomTargetDialog(index); });
        }
        // The breakdown is copied into the builder, which the tile calls to make its body; the row
        // list itself is not kept.
        const QList<WeaponBreakdown> breakdown = row.breakdown;
        tile->setBodyBuilder(
            [this, breakdown](QVBoxLayout* body) { body->addWidget(buildWeaponBreakdownTable(breakdown)); });
        column->addWidget(tile);
    }
    return table;
}

// An empty list gives just the message label, not an empty table.
QWidget* MathHammerScreen::buildWeaponBreakdownTable(const QList<WeaponBreakdown>& rows) {
    if (rows.isEmpty()) {
        QLabel* none = UIUtils::plainLabel(QStringLiteral("No weapons available for calculation"));
        none->setObjectName(QStringLiteral("noWeaponsForCalculation"));
        TextStyleHelpers::styleText(none, Role::primaryText, 14);
        return none;
    }
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("breakdownTable"));
    ThemeFollower::styleSheet(
        card, QStringLiteral(
                  "QFrame#breakdownTable { background-color: @secondaryBackground; border-radius: 8px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);
    // addRow captures card and column by reference; it is called only within this function. All
    // breakdown cells are centred, and cell i takes kBreakdownWeights[i], which assumes eight
    // texts per row.
    const auto addRow = [&](const QStringList& texts, bool header, const QString& name) {
        auto* line = new QWidget(card);
        line->setObjectName(name);
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(4);
        for (int i = 0; i < texts.size(); ++i) {
            QLabel* c = cell(texts[i], line, header, false);
            c->setObjectName(QStringLiteral("breakdownCell"));
            cells->addWidget(c, kBreakdownWeights[i]);
        }
        column->addWidget(line);
    };
    addRow({QStringLiteral("Weapon"), QStringLiteral("Count"), QStringLiteral("Attacks"),
            QStringLiteral("Hits"), QStringLiteral("Wounds"), QStringLiteral("Failed Saves"),
            QStringLiteral("Damage"), QStringLiteral("Models Killed")},
           true, QStringLiteral("breakdownHeader"));
    // breakdownRows turns the raw breakdown into the display strings of each row.
    for (const BreakdownTableRow& r : MathHammerResults::breakdownRows(rows))
        addRow({r.weapon, r.count, r.attacks, r.hits, r.wounds, r.failedSaves, r.damage, r.modelsKilled},
               false, QStringLiteral("breakdownRow"));
    return card;
}

// --- Target actions ---------------------------------------------------------------------------

void MathHammerScreen::toggleTargetHide(const QString& name, std::optional<int> customIndex) {
    // The state changes and the page is redrawn first; both target settings are then stored.
    MathHammerStorage::toggleTargetHide(*m_state, name, customIndex);
    rebuild();
    saveTargets();
}

void MathHammerScreen::unhideAllTargets() {
    MathHammerStorage::unhideAllTargets(*m_state);
    rebuild();
    saveTargets();
}

// The two saves start side by side without waiting, each with its own failure text. They receive
// the shared state and store pointers, not the screen.
void MathHammerScreen::saveTargets() {
    startDetached(MathHammerStorage::saveHiddenTargets(m_state, m_store),
                  QStringLiteral("Error saving hidden targets"));
    startDetached(MathHammerStorage::saveCustomTargetsData(m_state, m_store),
                  QStringLiteral("Error saving custom targets data"));
}

// The canAddCustomTarget check is repeated here, so a stale click cannot add a target past what
// the state allows. Only the custom target data is stored; the hidden setting is not changed. The
// editor is delayed until after the rebuild has laid out the new row.
void MathHammerScreen::addNewCustomTarget() {
    if (!MathHammerResults::canAddCustomTarget(*m_state))
        return;
    const int position = MathHammerCustomTargets::add(*m_state);
    rebuild();
    startDetached(MathHammerStorage::saveCustomTargetsData(m_state, m_store),
                  QStringLiteral("Error saving custom targets data"));
    // The editor opens after the next frame.
    runAfter(Milliseconds(0), this, [this, position] { showEditCustomTargetDialog(position); });
}

// Out-of-range positions return null without opening anything. For example, with two custom
// targets, positions 0 and 1 open an editor and 2 returns null.
RouteDialog* MathHammerScreen::showEditCustomTargetDialog(int position) {
    if (position < 0 || size_t(position) >= m_state->_customTargets.size())
        return nullptr;
    CustomTargetDialog::Hooks hooks;
    // The screen may be gone by the time the dialog reports a change; the QPointer turns that
    // rebuild into nothing.
    QPointer<MathHammerScreen> self(this);
    hooks.changed = [self] {
        if (self)
            self->rebuild();
    };
    // Copies of the shared pointers let the save and removal hooks work without touching the
    // screen.
    std::shared_ptr<MathHammerScreenState> state = m_state;
    std::shared_ptr<SecureStorageService> store = m_store;
    // The save hook returns the save task to the dialog rather than starting it here.
    hooks.save = [state, store]() { return MathHammerStorage::saveCustomTargetsData(state, store); };
    // A removal shifts the positions the hidden-target setting refers to:
    // store the setting again.
    hooks.removed = [state, store] {
        startDetached(MathHammerStorage::saveHiddenTargets(state, store),
                      QStringLiteral("Error saving hidden targets"));
    };
    auto* dialog = new CustomTargetDialog(m_state, position, hooks, this);
    // The title counts from 1: position 0 opens "Edit Custom Target 1".
    dialog->openAsRoute(QStringLiteral("Edit Custom Target %1").arg(position + 1));
    return dialog;
}
