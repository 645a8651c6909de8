// The calculator's weapon type toggle and weapon profiles table.

#include "screens/mathhammer_screen.h"

#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/shaded_sheet.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/mathhammer_weapon_table.h"
#include "widgets/flow_layout.h"
#include "widgets/tap_frame.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Role = AppColors::Role;

// "Range" takes the weight 1.0, every other column 0.8.
int columnStretch(const QString& column) {
    // Header labels and characteristic cells both pass their column name through this, so a column
    // takes the same share of the width in both rows. For example, Range plus four other columns
    // gives 10 + 4 × 8 = 42, so Range gets 10/42 of the row and each other column gets 8/42.
    return column == QLatin1String("Range") ? 10 : 8;
}

// Builds one bold label per header, in order. The margins, the spacing of 4 and the Ignored
// horizontal policy match the characteristic row built below. With those settings the widths come
// only from the stretch factors, not from text length, so headers sit over their cells.
QWidget* headerRow(const QStringList& headers, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("weaponHeaderRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const QString& header : headers) {
        QLabel* label = UIUtils::plainLabel(header, row);
        label->setObjectName(QStringLiteral("header:") + header);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        TextStyleHelpers::styleText(label, Role::primaryText, 13, true);
        layout->addWidget(label, columnStretch(header));
    }
    return row;
}

// Colours are written as @ role names, the same form that buildWeaponTypeToggle builds from
// AppColors::roleName. The sheet is applied through ThemeFollower::styleSheet rather than with
// fixed colours.
QString keywordChipSheet() {
    return QStringLiteral(
        "QLabel { color: @textPrimary; background-color: @secondaryCardBackground;"
        " border: 1px solid @secondaryCardBorder; border-radius: 10px; padding: 2px 8px; }");
}

// A modified value gets a border in the eitherPlayerStratagem colour; an unmodified one gets the
// cardBorder colour. The QFrame#valueBox selector keeps the border on the box, so the label inside
// does not pick it up.
QString valueBoxSheet(bool modified) {
    return QStringLiteral("QFrame#valueBox { background-color: @secondaryBackground; border: 1px solid @%1;"
                          " border-radius: 6px; }")
        .arg(AppColors::roleName(modified ? Role::eitherPlayerStratagem : Role::cardBorder));
}

} // namespace

// Two checkable buttons split a rounded frame evenly. The chosen side is filled with its role
// colour and white text; the other side is transparent with primary text.
QWidget* MathHammerScreen::buildWeaponTypeToggle() {
    auto* toggle = new QFrame;
    toggle->setObjectName(QStringLiteral("weaponTypeToggle"));
    ThemeFollower::styleSheet(
        toggle,
        QStringLiteral("QFrame#weaponTypeToggle { border: 1px solid @cardBorder; border-radius: 10px; }"));
    auto* layout = new QHBoxLayout(toggle);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    // The chosen side is read once, when the toggle is built, and both styles are fixed from it.
    const bool ranged = m_state->_isRanged;
    // `fill` is used only when `chosen` is true. `toRanged` is the value a click passes to
    // setRanged.
    const auto half = [&](const QString& name, const QString& text, bool chosen, Role fill, bool toRanged) {
        auto* button = new QPushButton(text, toggle);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setChecked(chosen);
        button->setCursor(Qt::PointingHandCursor);
        ThemeFollower::styleSheet(
            button,
            QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 8px;"
                           " padding: 8px; font-weight: bold; }")
                .arg(chosen ? QLatin1Char('@') + AppColors::roleName(fill) : QStringLiteral("transparent"),
                     chosen ? QStringLiteral("@white") : QStringLiteral("@textPrimary")));
        // Clicking a half calls setRanged with that half's value, even when it is already the
        // chosen side.
        connect(button, &QPushButton::clicked, this, [this, toRanged] { setRanged(toRanged); });
        // Both halves take stretch 1, so each gets half of the frame's width.
        layout->addWidget(button, 1);
    };
    // Exactly one of the two calls passes `chosen` as true, because Melee receives the negation of
    // `ranged`.
    half(QStringLiteral("rangedToggle"), QStringLiteral("Ranged"), ranged, Role::yourTurnStratagem, true);
    half(QStringLiteral("meleeToggle"), QStringLiteral("Melee"), !ranged, Role::opponentTurnStratagem, false);
    return toggle;
}

// Builds the table's view model from the screen state and turns it into widgets. When the model is
// empty, the return value is a lone centred message instead of a card.
QWidget* MathHammerScreen::buildWeaponProfilesTable() {
    const WeaponTable table = MathHammerWeaponTable::build(*m_state);
    // In the empty case, the table's own message is the only widget returned; no title, headers or
    // blocks are built.
    if (table.empty) {
        QLabel* empty = UIUtils::plainLabel(table.emptyMessage);
        empty->setObjectName(QStringLiteral("noWeaponsText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(60);
        TextStyleHelpers::styleText(empty, Role::secondaryText);
        return empty;
    }
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("weaponProfilesCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    QLabel* title = UIUtils::plainLabel(table.title, card);
    title->setObjectName(QStringLiteral("weaponTableTitle"));
    TextStyleHelpers::styleText(title, Role::primaryText, 16, true);
    layout->addWidget(title);
    // The header row sits between the title and the first block, using the same headers list whose
    // columns the cells follow.
    layout->addWidget(headerRow(table.headers, card));

    // A block is either a single profile or a group that carries mode labels and a chosen mode.
    // Group-only parts are added only when isGroup is set.
    for (const WeaponTableBlock& block : table.blocks) {
        auto* blockWidget = new QFrame(card);
        // A group block is named by its position, so position 2 becomes "group2"; a single block
        // is named by its profile key. Either key goes through unitObjectName to form the block's
        // object name.
        const QString key = block.isGroup ? QStringLiteral("group%1").arg(block.groupPosition)
                                          : MathHammerScreenState::_getProfileKey(*block.profile);
        blockWidget->setObjectName(unitObjectName(QStringLiteral("weaponBlock"), key));
        auto* blockLayout = new QVBoxLayout(blockWidget);
        blockLayout->setContentsMargins(0, 8, 0, 4);
        blockLayout->setSpacing(6);

        // Name line: name, modes, ✕.
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        QLabel* name = UIUtils::plainLabel(block.title, blockWidget);
        name->setObjectName(QStringLiteral("weaponName"));
        name->setWordWrap(true);
        TextStyleHelpers::styleText(name, Role::primaryText, 14, true);
        nameRow->addWidget(name);
        if (block.isGroup) {
            // A QButtonGroup is exclusive by default, so one radio stays checked. Each radio's id
            // is its mode index, which idClicked reports.
            auto* modes = new QButtonGroup(blockWidget);
            const QString radioSheet = QStringLiteral(
                "QRadioButton::indicator { width: 10px; height: 10px; border: 2px solid @secondaryText;"
                " border-radius: 7px; background: transparent; }"
                " QRadioButton::indicator:checked { background-color: @yourTurnStratagem;"
                " border-color: @yourTurnStratagem; }");
            for (int i = 0; i < block.modeLabels.size(); ++i) {
                auto* radio = new QRadioButton(block.modeLabels[i], blockWidget);
                radio->setObjectName(QStringLiteral("modeRadio:%1").arg(i));
                // The chosen mode is both checked and set in bold. The others are plain.
                radio->setChecked(i == block.chosenMode);
                ThemeFollower::styleSheet(radio, radioSheet);
                TextStyleHelpers::styleText(radio, Role::primaryText, 13, i == block.chosenMode);
                modes->addButton(radio, i);
                nameRow->addWidget(radio);
            }
            // The position is copied out because the block belongs to `table`, a local that is
            // gone by the time a click arrives. A click on mode i calls chooseMode with this
            // position and i.
            const int position = block.groupPosition;
            connect(modes, &QButtonGroup::idClicked, this,
                    [this, position](int id) { chooseMode(position, id); });
        }
        // The stretch pushes the remove button to the far right, whatever the width of the name
        // and the radios.
        nameRow->addStretch(1);
        QToolButton* remove = UIUtils::toolButton(blockWidget, QStringLiteral("removeButton"),
                                                  QStringLiteral("✕"), QStringLiteral("Remove"));
        // The error colour, as the shade of it that reads on the card, in
        // every theme.
        ThemeFollower::follow(remove, [remove] {
            ShadedSheet::set(remove, QStringLiteral("QToolButton { color: %1; font-weight: bold; }"),
                             AppColors::errorText(), {AppColors::cardBackground()});
        });
        // The removal keys are copied into the connection for the same reason as the position
        // above. A group block can hand several keys to a single removeWeapons call.
        const QStringList keys = block.removalKeys;
        connect(remove, &QToolButton::clicked, this, [this, keys] { removeWeapons(keys); });
        nameRow->addWidget(remove);
        blockLayout->addLayout(nameRow);

        // Characteristic row.
        auto* cells = new QWidget(blockWidget);
        cells->setObjectName(QStringLiteral("characteristicRow"));
        auto* cellLayout = new QHBoxLayout(cells);
        cellLayout->setContentsMargins(0, 0, 0, 0);
        cellLayout->setSpacing(4);
        for (const WeaponTableCell& cell : block.cells) {
            auto* frame = new TapFrame(cells);
            frame->setObjectName(QStringLiteral("cell:") + cell.column);
            // An Ignored horizontal policy, as in the header row, lets only columnStretch decide
            // the cell widths.
            frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            auto* lines = new QVBoxLayout(frame);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            for (const QString& line : cell.lines) {
                // Text in editable cells is shown as rich text, and text in the other cells as
                // plain text. Labels start without a parent and are placed below.
                QLabel* label = cell.editable ? UIUtils::richTextLabel(line) : UIUtils::plainLabel(line);
                label->setObjectName(QStringLiteral("cellText"));
                // A tap anywhere on the cell (its text included) opens the dialog.
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                label->setWordWrap(true);
                TextStyleHelpers::styleText(label, Role::primaryText, 13);
                // A line of a read-only cell goes straight into the cell frame, with no box around
                // it.
                if (!cell.editable) {
                    label->setParent(frame);
                    lines->addWidget(label);
                    continue;
                }
                // Each line of an editable cell gets its own bordered value box. The border colour
                // shows whether the value was modified.
                auto* box = new QFrame(frame);
                box->setObjectName(QStringLiteral("valueBox"));
                ThemeFollower::styleSheet(box, valueBoxSheet(cell.modified));
                auto* boxLayout = new QHBoxLayout(box);
                boxLayout->setContentsMargins(6, 3, 6, 3);
                // Reparenting moves the label into the box, so it is laid out and destroyed with
                // it.
                label->setParent(box);
                label->setAlignment(Qt::AlignCenter);
                boxLayout->addWidget(label);
                lines->addWidget(box);
            }
            // The trailing stretch keeps the lines at the top when a neighbouring cell in the row
            // is taller.
            lines->addStretch(1);
            // Only editable cells get the pointer cursor and a tapped connection. A read-only cell
            // is still a TapFrame, but nothing listens to it.
            if (cell.editable) {
                frame->setCursor(Qt::PointingHandCursor);
                // The shared_ptr copy held by the connection keeps the profile alive after `table`
                // is destroyed. A tap opens the edit dialog for that profile and this cell's
                // column.
                const std::shared_ptr<Profile> profile = block.profile;
                const QString column = cell.column;
                connect(frame, &TapFrame::tapped, this,
                        [this, profile, column] { showEditCharacteristicDialog(profile, column); });
            }
            // The same stretch factor as this column's header keeps the cell aligned under it.
            cellLayout->addWidget(frame, columnStretch(cell.column));
        }
        blockLayout->addWidget(cells);

        // The chips row is added only when there are keywords, so blocks without keywords leave no
        // empty gap.
        if (!block.keywordChips.isEmpty()) {
            auto* chips = new QWidget(blockWidget);
            chips->setObjectName(QStringLiteral("keywordChips"));
            auto* flow = new FlowLayout(chips, 4, 4);
            flow->setContentsMargins(0, 0, 0, 0);
            // The sheet string is built once and shared by every chip in the block.
            const QString sheet = keywordChipSheet();
            for (const QString& keyword : block.keywordChips) {
                QLabel* chip = UIUtils::plainLabel(keyword, chips);
                chip->setObjectName(QStringLiteral("keywordChip"));
                ThemeFollower::styleSheet(chip, sheet);
                TextStyleHelpers::styleText(chip, Role::primaryText, 11);
                flow->addWidget(chip);
            }
            blockLayout->addWidget(chips);
        }
        layout->addWidget(blockWidget);
    }
    return card;
}
