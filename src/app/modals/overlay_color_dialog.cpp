/*
 * Builds a colour picker dialog around a ColorPickerModel that holds all choice state; the widgets
 * only show it and forward picks. The type buttons call showType, which switches the stacked page
 * between the palette grid and the wheel and rebuilds the palette swatches and the shade row from
 * the model. A palette or wheel pick updates the model and rebuilds the shades, while a shade pick
 * only moves the check marks. refreshMarks reads the checked swatches from the model's palette and
 * shade indexes. OK copies the model's chosen colour, finishes the dialog, then emits
 * colorAccepted.
 */
#include "modals/overlay_color_dialog.h"

#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "widgets/color_wheel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using Type = ColorPickerModel::Type;
using Role = AppColors::Role;

// Palette swatches fill rows of six: swatch i goes to row i / 6, column i % 6, so swatch 13 lands
// at row 2, column 1.
constexpr int kPaletteColumns = 6;

// A round swatch of one colour, ringed while it is the one picked.
class Swatch : public QAbstractButton {
public:
    // A QColor built from a QRgb ignores the alpha byte, so a plain 0xRRGGBB value gives an opaque
    // colour.
    Swatch(uint32_t rgb, int size, QWidget* parent) : QAbstractButton(parent), m_color(QRgb(rgb)) {
        setFixedSize(size, size);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Tab focus only, so clicking a swatch does not take keyboard focus from other widgets.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by 3 pixels on each side so the 1-pixel border is not clipped at the widget edge;
        // a 48-pixel swatch draws a 42-pixel circle.
        const QRectF area = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(AppColors::color(Role::cardBorder), 1));
        painter.setBrush(m_color);
        painter.drawEllipse(area);
        if (isChecked()) {
            // A ring in black and white shows on any colour.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(FixedColors::black(), 3));
            // The ring sits 5 pixels inside the circle; the 3-pixel black stroke goes first and
            // the 1.5-pixel white one over its middle, leaving black on both sides of the white.
            painter.drawEllipse(area.adjusted(5, 5, -5, -5));
            painter.setPen(QPen(FixedColors::white(), 1.5));
            painter.drawEllipse(area.adjusted(5, 5, -5, -5));
        }
    }

private:
    QColor m_color;
};

// Section heading in bold primary text at size 14, given an object name so it can be found by
// name.
QLabel* heading(const QString& text, const QString& objectName, QWidget* parent) {
    QLabel* label = UIUtils::plainLabel(text, parent);
    label->setObjectName(objectName);
    TextStyleHelpers::styleText(label, Role::primaryText, 14, true);
    return label;
}

// A swatch shown at once in its parent (which may be on screen already),
// named and labelled for tests and screen readers.
Swatch* addSwatch(uint32_t rgb, int size, const QString& objectName, const QString& label, QWidget* parent) {
    auto* swatch = new Swatch(rgb, size, parent);
    swatch->setObjectName(objectName);
    swatch->setToolTip(label);
    swatch->setAccessibleName(label);
    swatch->show();
    return swatch;
}

// Empties a layout and deletes each item's widget as well; takeAt(0) returns null once nothing is
// left, which ends the loop. An item holding a spacer or layout has a null widget, and deleting
// null does nothing.
void deleteItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

OverlayColorDialog::OverlayColorDialog(const QString& label, const SettingsRules::RgbaColor& start, QWidget* parent,
                                       RouteStack& stack)
    : RouteDialog(parent, stack), m_title(QStringLiteral("Pick ") + label + QStringLiteral(" Color")),
      m_model(start) {
    setObjectName(QStringLiteral("overlayColorDialog"));
    setMinimumWidth(380);
    // Starts at 420 by 600 but may shrink to 380 wide; the scroll area takes whatever height the
    // picker does not fit into.
    resize(420, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    QLabel* title = UIUtils::plainLabel(m_title, this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    TextStyleHelpers::styleText(title, Role::primaryText, 18, true);
    layout->addWidget(title);

    // The picker scrolls; the buttons stay below it.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pickerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling, so the picker keeps to the viewport's width and only scrolls up and
    // down.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* picker = new QWidget(scroll);
    picker->setObjectName(QStringLiteral("colorPicker"));
    auto* column = new QVBoxLayout(picker);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Select color"), QStringLiteral("pickerHeading"), picker));

    auto* types = new QHBoxLayout();
    types->setSpacing(4);
    // The group makes the type buttons exclusive, so checking one unchecks the rest; showType also
    // sets each check from the model's type.
    auto* typeGroup = new QButtonGroup(picker);
    for (Type type : ColorPickerModel::offeredTypes()) {
        const QString text = ColorPickerModel::typeLabel(type);
        auto* button = new QPushButton(text, picker);
        // The object name is "pickerType:" followed by the type's label, one per offered type.
        button->setObjectName(QStringLiteral("pickerType:") + text);
        button->setCheckable(true);
        button->setAutoDefault(false);
        ThemeFollower::styleSheet(button, UIUtils::choiceChipStyle(false));
        typeGroup->addButton(button);
        types->addWidget(button);
        m_typeButtons << button;
        // The type is captured by value, so each button switches to its own type.
        connect(button, &QPushButton::clicked, this, [this, type] { showType(type); });
    }
    types->addStretch(1);
    column->addLayout(types);

    m_pages = new QStackedWidget(picker);
    m_paletteGrid = new QWidget(m_pages);
    m_paletteGrid->setObjectName(QStringLiteral("paletteGrid"));
    m_paletteLayout = new QGridLayout(m_paletteGrid);
    m_paletteLayout->setContentsMargins(0, 0, 0, 0);
    m_paletteLayout->setSpacing(4);
    m_paletteLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The palette grid is page 0 and the wheel page is page 1; showType picks the page by this
    // order.
    m_pages->addWidget(m_paletteGrid);
    auto* wheelPage = new QWidget(m_pages);
    auto* wheelColumn = new QVBoxLayout(wheelPage);
    wheelColumn->setContentsMargins(0, 0, 0, 0);
    wheelColumn->setSpacing(8);
    m_wheel = new ColorWheel(wheelPage);
    m_wheel->setObjectName(QStringLiteral("colorWheel"));
    m_wheel->setFixedSize(240, 240);
    wheelColumn->addWidget(m_wheel, 0, Qt::AlignHCenter);
    m_pages->addWidget(wheelPage);
    connect(m_wheel, &ColorWheel::colorPicked, this, [this](const QColor& color) {
        // Only the RGB bits go to the model: masking with 0xFFFFFF drops the alpha byte that
        // QColor::rgb() keeps in the top eight bits.
        m_model.pickWheelColor(color.rgb() & 0xFFFFFF);
        rebuildShades();
    });
    column->addWidget(m_pages);

    m_shadeHeading = heading(QString(), QStringLiteral("shadeHeading"), picker);
    column->addWidget(m_shadeHeading);
    m_shadeRow = new QWidget(picker);
    m_shadeRow->setObjectName(QStringLiteral("shadeRow"));
    m_shadeLayout = new QHBoxLayout(m_shadeRow);
    m_shadeLayout->setContentsMargins(0, 0, 0, 0);
    m_shadeLayout->setSpacing(2);
    m_shadeLayout->setAlignment(Qt::AlignLeft);
    column->addWidget(m_shadeRow);
    // The stretch keeps the sections packed at the top when the picker is shorter than the
    // viewport.
    column->addStretch(1);
    scroll->setWidget(picker);
    // Stretch 1 gives the scroll area all spare height, keeping the buttons at the bottom.
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(ok, &QPushButton::clicked, this, [this] {
        // The colour is copied out of the model before finish(true) runs, and colorAccepted is
        // emitted only after the dialog has finished.
        const SettingsRules::RgbaColor chosen = m_model.chosen();
        finish(true);
        emit colorAccepted(chosen);
    });

    // Shows the page, swatches and marks for the start colour's type before the dialog opens.
    showType(m_model.type());
}

void OverlayColorDialog::showType(Type type) {
    // setType is called only on a real change; picking the current type again, as the constructor
    // does, just redraws from the model's current state.
    if (type != m_model.type())
        m_model.setType(type);
    const QString label = ColorPickerModel::typeLabel(type);
    // Buttons are matched to the type by their text, so each offered type needs a distinct label
    // for one button to be checked.
    for (QPushButton* button : std::as_const(m_typeButtons))
        button->setChecked(button->text() == label);
    const bool wheel = type == Type::wheel;
    m_pages->setCurrentIndex(wheel ? 1 : 0);
    // The wheel is set to the model's wheel colour each time its page is shown.
    if (wheel)
        m_wheel->setColor(QColor(QRgb(m_model.wheelColor())));
    // Palettes and shades are read afresh from the model after the type change, so the grid and
    // the shade row always match the current type.
    rebuildPalettes();
    rebuildShades();
}

void OverlayColorDialog::rebuildPalettes() {
    // The old swatches are deleted, and their click connections go with them.
    deleteItems(m_paletteLayout);
    const QList<ColorPickerModel::Palette>& palettes = m_model.palettes();
    for (int i = 0; i < palettes.size(); ++i) {
        const ColorPickerModel::Palette& palette = palettes[i];
        // Each palette is shown by its main shade; the palette's name becomes the tooltip and the
        // accessible name.
        Swatch* swatch = addSwatch(palette.shades[palette.mainShade], 48, QStringLiteral("paletteSwatch:%1").arg(i),
                                   palette.name, m_paletteGrid);
        m_paletteLayout->addWidget(swatch, i / kPaletteColumns, i % kPaletteColumns);
        // The index i is captured, so a click picks that palette in the model and then rebuilds
        // the shade row for it.
        connect(swatch, &QAbstractButton::clicked, this, [this, i] {
            m_model.pickPalette(i);
            rebuildShades();
        });
    }
    refreshMarks();
}

void OverlayColorDialog::rebuildShades() {
    deleteItems(m_shadeLayout);
    // A copy of the current pick's shades; when it is empty, the heading and the row are both
    // hidden.
    const QList<uint32_t> shades = m_model.shades();
    const bool wheel = m_model.type() == Type::wheel;
    m_shadeHeading->setText(wheel ? QStringLiteral("Selected color and its shades")
                                  : QStringLiteral("Select color shade"));
    m_shadeHeading->setVisible(!shades.isEmpty());
    m_shadeRow->setVisible(!shades.isEmpty());
    for (int i = 0; i < shades.size(); ++i) {
        // The tooltip and accessible name are the uppercase hex form of the shade, such as
        // #1A2B3C.
        const QString hex = QColor(QRgb(shades[i])).name(QColor::HexRgb).toUpper();
        Swatch* swatch = addSwatch(shades[i], 34, QStringLiteral("shadeSwatch:%1").arg(i), hex, m_shadeRow);
        m_shadeLayout->addWidget(swatch);
        // A shade pick keeps the row as it is and only moves the check marks.
        connect(swatch, &QAbstractButton::clicked, this, [this, i] {
            m_model.pickShade(i);
            refreshMarks();
        });
    }
    refreshMarks();
}

void OverlayColorDialog::refreshMarks() {
    // Marks go by position: the i-th swatch of each layout is checked only when i equals the
    // model's index, and an index that matches no position leaves all unchecked. This holds
    // because both rebuild methods add swatches in index order.
    for (int i = 0; i < m_paletteLayout->count(); ++i)
        if (auto* swatch = qobject_cast<QAbstractButton*>(m_paletteLayout->itemAt(i)->widget()))
            swatch->setChecked(i == m_model.paletteIndex());
    for (int i = 0; i < m_shadeLayout->count(); ++i)
        if (auto* swatch = qobject_cast<QAbstractButton*>(m_shadeLayout->itemAt(i)->widget()))
            swatch->setChecked(i == m_model.shadeIndex());
}
