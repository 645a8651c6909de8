/*
 * Builds the settings card for the overlay server and keeps it in step with SettingsScreenState.
 * The constructor creates every control once, each with an object name, and wires each control's
 * input to a call on the state. Each of the four state change signals connected here leads to
 * refresh(). refresh finds the controls again by those names and rewrites their values, visibility
 * and texts, through quiet setters and signal blockers, so the updates do not travel back to the
 * state. A colour row opens an OverlayColorDialog as a route, and the chosen colour reaches the
 * state only if the state still exists.
 */
#include "widgets/settings_overlay_card.h"

#include "modals/overlay_color_dialog.h"
#include "platform/async.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/binding.h"
#include "utils/keyed_list.h"
#include "utils/shaded_sheet.h"
#include "utils/text_sized_style.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/settings_rules.h"
#include "view_models/settings_screen_state.h"
#include "widgets/toggle_switch.h"
#include "widgets/wheel_guard.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using SettingsRules::RgbaColor;

// Copies the parsed channels straight into a QColor, alpha included.
QColor toQColor(const RgbaColor& c) {
    return QColor(c.red, c.green, c.blue, c.alpha);
}

// A word-wrapped plain label in a theme text style; with an empty objectName the label stays
// unnamed, and refresh can only find the labels that get a name.
QLabel* text(const QString& value, QWidget* parent, AppColors::Role role,
             std::optional<int> size = std::nullopt, bool bold = false, const QString& objectName = {}) {
    QLabel* label = UIUtils::plainLabel(value, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    label->setWordWrap(true);
    TextStyleHelpers::styleText(label, role, size, bold);
    return label;
}

// A tappable colour row: a 40 × 40 swatch of the parsed colour (over a
// checker board, so alpha shows), the label in bold above the colour text in
// monospace, and a forward arrow. The texts are labels in the theme's text
// styles (so they follow every theme and text-size change); the row paints
// its fill and the swatch. The colour text is also its "colorText" property.
class ColorRowButton : public QAbstractButton {
public:
    ColorRowButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // The row paints no button text, so the label is also its accessible name.
        setAccessibleName(label);
        auto* row = new QHBoxLayout(this);
        // The left margin of 56 clears the 40-pixel swatch painted at x = 6 plus a 10-pixel gap (6
        // + 40 + 10 = 56).
        row->setContentsMargins(56, 4, 10, 4);
        row->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // rowText makes only the primaryText label bold, so the name is bold and the value and
        // arrow are not.
        QLabel* name =
            rowText(label, AppColors::Role::primaryText, std::nullopt, QStringLiteral("colorRowLabel"));
        m_value = rowText(QString(), AppColors::Role::secondaryText, 12, QStringLiteral("colorRowValue"));
        // The family only: the size is the text style's, and follows the text scale.
        m_value->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; }"));
        texts->addWidget(name);
        texts->addWidget(m_value);
        row->addLayout(texts, 1);
        QLabel* arrow = rowText(QStringLiteral("›"), AppColors::Role::secondaryText, std::nullopt,
                                QStringLiteral("colorRowArrow"));
        arrow->setAlignment(Qt::AlignCenter);
        arrow->setMinimumWidth(20);
        row->addWidget(arrow);
    }
    // The property mirrors the shown text so it can be read without going through the label;
    // update() repaints the swatch in the new colour.
    void setValue(const QString& text, const QColor& color) {
        setProperty("colorText", text);
        m_value->setText(text);
        m_color = color;
        update();
    }
    // At least 240 by 52 wide and high; the minimum hint keeps the height of 52 but sets no floor
    // on the width.
    QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(QSize(240, 52)); }
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(QSize(0, 52)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tinted fill marks hover or a press, and the card fill is shown otherwise.
        painter.setBrush(underMouse() || isDown() ? AppColors::primaryTextWithOpacity10()
                                                  : AppColors::cardBackground());
        painter.setPen(QPen(AppColors::cardBorder(), 1));
        // The half-pixel inset puts the 1-pixel border on whole pixels inside the widget, so no
        // edge of it is cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // Centres the swatch vertically: at a height of 52 its top is (52 - 40) / 2 = 6.
        const QRectF swatch(6, (height() - 40) / 2.0, 40, 40);
        QPainterPath box;
        box.addRoundedRect(swatch, 6, 6);
        painter.save();
        painter.setClipPath(box);
        // A 5 by 5 board of 8-pixel squares; the parity of (x + y) / 8 alternates the squares,
        // e.g. x = 8, y = 0 gives 1 (checker) and x = 8, y = 8 gives 2 (white).
        for (int y = 0; y < 40; y += 8)
            for (int x = 0; x < 40; x += 8)
                painter.fillRect(QRectF(swatch.left() + x, swatch.top() + y, 8, 8),
                                 ((x + y) / 8) % 2 ? FixedColors::checker() : FixedColors::white());
        // The colour is painted over the board, so a translucent colour lets the squares show
        // through, all inside the rounded clip.
        painter.fillRect(swatch, m_color);
        // Restoring removes the clip before the border is stroked along the same rounded path.
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::cardBorder(), 1));
        painter.drawPath(box);
    }

private:
    QLabel* rowText(const QString& value, AppColors::Role role, std::optional<int> size,
                    const QString& name) {
        QLabel* label = UIUtils::plainLabel(value, this);
        label->setObjectName(name);
        // Hover and clicks pass through the labels to the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // In a button a label would take the button's text role; the text style sets the window's.
        label->setForegroundRole(QPalette::WindowText);
        TextStyleHelpers::styleText(label, role, size, role == AppColors::Role::primaryText);
        return label;
    }

    QLabel* m_value = nullptr;
    QColor m_color = FixedColors::white();
};

// Reads the field's text through the member pointer in SettingsRules' field table; an unknown
// field name gives an empty string.
QString fieldText(const OverlaySettings& settings, const QString& field) {
    const SettingsRules::OverlayColorField* colorField = SettingsRules::overlayColorField(field);
    return colorField ? settings.*(colorField->value) : QString();
}

// Shows an address from its start (the host and port first).
void showAddress(QLineEdit* field, const QString& address) {
    // The text is set only when it differs, so a repeated refresh leaves the field as it is; the
    // cursor still goes back to 0, which scrolls the field to its start.
    if (field->text() != address)
        field->setText(address);
    field->setCursorPosition(0);
}

} // namespace

SettingsOverlayCard::SettingsOverlayCard(SettingsScreenState& state, QWidget* parent)
    : QFrame(parent), m_state(state) {
    setObjectName(QStringLiteral("overlayCard"));
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(text(QStringLiteral("Video Overlay"), this, AppColors::Role::primaryText, 20, true,
                           QStringLiteral("cardTitle")));
    column->addWidget(
        text(QStringLiteral("Enable HTTP server for OBS Browser Source overlays. Shows current roster "
                            "state for streaming."),
             this, AppColors::Role::mutedText, 12));
    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(
        text(QStringLiteral("Enable Overlay Server"), this, AppColors::Role::primaryText, std::nullopt, true),
        1);
    auto* enabled = new ToggleSwitch(this);
    enabled->setObjectName(QStringLiteral("overlayEnabledSwitch"));
    enabled->setAccessibleName(QStringLiteral("Enable Overlay Server"));
    switchRow->addWidget(enabled);
    column->addLayout(switchRow);
    // Each lambda captures the state by pointer, and each connection uses the card as its context,
    // so the connections end with the card.
    SettingsScreenState* s = &m_state;
    // The switch first snaps back to the state's current value, so it shows a new value only once
    // the state reports it (overlayEnabledChanged leads to refresh); the toggle's result goes to
    // startDetached together with an error text.
    connect(enabled, &QAbstractButton::clicked, this, [s, enabled](bool checked) {
        enabled->setCheckedQuietly(s->overlayEnabled());
        startDetached(s->toggleOverlay(checked), QStringLiteral("Error toggling overlay"));
    });

    auto* details = new QWidget(this);
    details->setObjectName(QStringLiteral("overlayDetails"));
    auto* inner = new QVBoxLayout(details);
    inner->setContentsMargins(0, 4, 0, 0);
    inner->setSpacing(8);
    // Bold; its colour is the one paintStatus sets (a text style's colour
    // would hide from the palette what the style sheet draws).
    QLabel* status = UIUtils::plainLabel(QString(), details);
    status->setObjectName(QStringLiteral("overlayStatusLabel"));
    status->setWordWrap(true);
    TextStyleHelpers::styleText(status, std::nullopt, std::nullopt, true);
    inner->addWidget(status);
    // paintStatus runs again through ThemeFollower, because the shade it picks depends on the
    // current theme's card background.
    ThemeFollower::follow(status, [this, status] { paintStatus(status); });
    auto* separateRow = new QHBoxLayout;
    separateRow->addWidget(text(QStringLiteral("Use Separate Browser Sources"), details,
                                AppColors::Role::primaryText, std::nullopt, true),
                           1);
    auto* separate = new ToggleSwitch(details);
    separate->setObjectName(QStringLiteral("separateSourcesSwitch"));
    separate->setAccessibleName(QStringLiteral("Use Separate Browser Sources"));
    separateRow->addWidget(separate);
    inner->addLayout(separateRow);
    // The Changes set here carries only useSeparateSources; unlike the enable switch, this switch
    // is not reset before the state changes.
    connect(separate, &QAbstractButton::clicked, this, [s](bool checked) {
        OverlaySettings::Changes changes;
        changes.useSeparateSources = checked;
        s->changeOverlaySettings(changes);
    });
    // These two labels start empty; refresh writes their text according to the mode.
    inner->addWidget(
        text(QString(), details, AppColors::Role::mutedText, 12, false, QStringLiteral("overlayModeText")));
    inner->addWidget(text(QString(), details, AppColors::Role::primaryText, 14, true,
                          QStringLiteral("overlayUrlsHeading")));

    // An empty caption gives the compact row: the address and the copy button share one line.
    inner->addWidget(buildUrlRow(QStringLiteral("overlayUrl:single"), QString(), details));

    auto* separateUrls = new QWidget(details);
    separateUrls->setObjectName(QStringLiteral("separateUrls"));
    auto* separateColumn = new QVBoxLayout(separateUrls);
    separateColumn->setContentsMargins(0, 0, 0, 0);
    separateColumn->addWidget(text(QStringLiteral("Recommended dimensions for each Browser Source:"),
                                   separateUrls, AppColors::Role::secondaryText, 12));
    separateColumn->addWidget(text(QStringLiteral("• Title: 600x180  • Rules: 800x600  • Units: 800x960"),
                                   separateUrls, AppColors::Role::secondaryText, 12));
    auto* sides = new QHBoxLayout;
    sides->setSpacing(16);
    for (const QString& side : {QStringLiteral("player1"), QStringLiteral("player2")}) {
        auto* sideColumn = new QVBoxLayout;
        sideColumn->addWidget(text(side == QLatin1String("player1") ? QStringLiteral("Player 1 (Left Side)")
                                                                    : QStringLiteral("Player 2 (Right Side)"),
                                   separateUrls, AppColors::Role::primaryText, 13, true));
        // The URLs are listed with an empty base only for their labels and sizes; refresh fills in
        // the real addresses. A side "player1" with a label "Title" names its row from
        // "player1-title".
        for (const SettingsRules::OverlayUrl& url : SettingsRules::separateSourceUrls(QString(), side))
            sideColumn->addWidget(buildUrlRow(
                unitObjectName(QStringLiteral("overlayUrl"), side + QLatin1Char('-') + url.label.toLower()),
                url.label + QStringLiteral(" (") + url.size + QLatin1Char(')'), separateUrls));
        // The stretch keeps the shorter column's rows at the top.
        sideColumn->addStretch(1);
        sides->addLayout(sideColumn, 1);
    }
    separateColumn->addLayout(sides);
    inner->addWidget(separateUrls);

    // Customization.
    inner->addSpacing(8);
    inner->addWidget(text(QStringLiteral("Customization"), details, AppColors::Role::primaryText, 16, true));
    inner->addWidget(
        text(QStringLiteral("Player 1 (Left Side) Colors"), details, AppColors::Role::primaryText, 14, true));
    inner->addWidget(
        buildColorRow(QStringLiteral("player1BackgroundColor"), QStringLiteral("Background"), details));
    inner->addWidget(buildColorRow(QStringLiteral("player1TextColor"), QStringLiteral("Text"), details));
    inner->addWidget(text(QStringLiteral("Player 2 (Right Side) Colors"), details,
                          AppColors::Role::primaryText, 14, true));
    inner->addWidget(
        buildColorRow(QStringLiteral("player2BackgroundColor"), QStringLiteral("Background"), details));
    inner->addWidget(buildColorRow(QStringLiteral("player2TextColor"), QStringLiteral("Text"), details));
    inner->addWidget(text(QStringLiteral("Typography"), details, AppColors::Role::primaryText, 14, true));
    inner->addWidget(text(QStringLiteral("Font Family"), details, AppColors::Role::secondaryText, 12));
    auto* family = new QComboBox(details);
    family->setObjectName(QStringLiteral("fontFamilyCombo"));
    WheelGuard::install(family);
    // The drop-down's button (22 pixels wide at the base text size) and its
    // arrow grow and shrink with the text.
    TextSizedStyle::install(family);
    ThemeFollower::follow(family, [family] {
        const QString sheet = QStringLiteral("QComboBox::drop-down { width: %1px; }")
                                  .arg(TextStyleHelpers::scaledSize(22));
        // The sheet is replaced only when the scaled width changed, since setting a style sheet
        // makes Qt polish the widget again.
        if (family->styleSheet() != sheet)
            family->setStyleSheet(sheet);
    });
    inner->addWidget(family);
    // activated fires only on the player's choice, not when refresh sets the index, so refresh's
    // selection sends no edit.
    connect(family, &QComboBox::activated, this, [s, family](int index) {
        OverlaySettings::Changes changes;
        changes.fontFamily = family->itemText(index);
        s->changeOverlaySettings(changes);
    });
    auto* sizeRow = new QHBoxLayout;
    QLabel* sizeLabel = text(QString(), details, AppColors::Role::primaryText, std::nullopt, false,
                             QStringLiteral("overlayFontSizeLabel"));
    sizeRow->addWidget(sizeLabel, 1);
    auto* slider = new QSlider(Qt::Horizontal, details);
    slider->setObjectName(QStringLiteral("overlayFontSizeSlider"));
    WheelGuard::install(slider);
    TextSizedStyle::install(slider);
    // The steps run from 0 to kFontSizeSteps, and a page step of 1 makes a click on the groove
    // move a single step.
    slider->setRange(0, SettingsRules::kFontSizeSteps);
    slider->setPageStep(1);
    sizeRow->addWidget(slider, 2);
    inner->addLayout(sizeRow);
    // Every movement, also during a drag, is an edit of its own.
    connect(slider, &QSlider::valueChanged, this, [s](int step) {
        OverlaySettings::Changes changes;
        // The step becomes a font size through fontSizeOfStep; fontSizeStep in refresh maps the
        // size back to a step.
        changes.baseFontSize = SettingsRules::fontSizeOfStep(step);
        s->changeOverlaySettings(changes);
    });
    column->addWidget(details);

    // All four state signals lead to the same full refresh.
    bindSignal(s, &SettingsScreenState::overlaySettingsChanged, this, [this] { refresh(); });
    connect(s, &SettingsScreenState::overlayEnabledChanged, this, [this] { refresh(); });
    connect(s, &SettingsScreenState::overlayRunningChanged, this, [this] { refresh(); });
    connect(s, &SettingsScreenState::overlayPortChanged, this, [this] { refresh(); });
}

QWidget* SettingsOverlayCard::buildUrlRow(const QString& objectName, const QString& caption,
                                          QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* address = new QLineEdit(row);
    address->setObjectName(QStringLiteral("urlText"));
    // Read-only monospace text at 11 pixels; refresh is the only place that writes the address.
    address->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    address->setFont(mono);
    QToolButton* copy = UIUtils::toolButton(row, QStringLiteral("copyButton"), QStringLiteral("Copy"),
                                            QStringLiteral("Copy the address"));
    copy->setMinimumHeight(30);
    copy->setCursor(Qt::PointingHandCursor);
    SettingsScreenState* s = &m_state;
    // The text is read when Copy is clicked, so the button copies whatever address refresh last
    // wrote.
    connect(copy, &QToolButton::clicked, this, [s, address] { s->copyUrl(address->text()); });
    auto* line = new QHBoxLayout;
    if (caption.isEmpty()) {
        line->addWidget(address, 1);
        line->addWidget(copy);
        column->addLayout(line);
        return row;
    }
    // In the two side-by-side columns the address gets the whole width, the
    // copy button sits on the caption's line.
    line->addWidget(
        text(caption, row, AppColors::Role::secondaryText, 12, true, QStringLiteral("urlCaption")), 1);
    line->addWidget(copy);
    column->addLayout(line);
    column->addWidget(address);
    return row;
}

QWidget* SettingsOverlayCard::buildColorRow(const QString& field, const QString& label, QWidget* parent) {
    auto* row = new ColorRowButton(label, parent);
    // refresh finds this row again through the same unitObjectName call on the field name.
    row->setObjectName(unitObjectName(QStringLiteral("colorRow"), field));
    row->setMinimumHeight(52);
    // field and label are captured by value, so each row opens its own dialog.
    connect(row, &QAbstractButton::clicked, this, [this, field, label] { pickColor(field, label); });
    return row;
}

OverlayColorDialog* SettingsOverlayCard::openColorDialog() const {
    // Looks through the card's children, where pickColor places its dialogs; a dialog that is
    // closed but not yet deleted is skipped by the visibility check.
    for (OverlayColorDialog* dialog : findChildren<OverlayColorDialog*>())
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

void SettingsOverlayCard::pickColor(const QString& field, const QString& label) {
    // The dialog starts from the field's current text parsed as a colour.
    const RgbaColor parsed = SettingsRules::parseColor(fieldText(m_state.overlaySettings(), field));
    auto* dialog = new OverlayColorDialog(label, parsed, this);
    // The QPointer lets a colour accepted after the state is gone be dropped instead of being
    // passed on.
    QPointer<SettingsScreenState> state(&m_state);
    connect(dialog, &OverlayColorDialog::colorAccepted, this, [state, field](const RgbaColor& chosen) {
        if (state)
            state->pickOverlayColor(field, chosen);
    });
    // Opening as a route does not block: pickColor returns at once and the answer arrives through
    // colorAccepted.
    dialog->openAsRoute(dialog->title());
}

void SettingsOverlayCard::paintStatus(QLabel* status) const {
    // Green or red, as the shade of it that reads on the card, in every
    // theme the player picks.
    ShadedSheet::set(status, QStringLiteral("color: %1;"),
                     m_state.overlayRunning() ? FixedColors::success() : FixedColors::danger(),
                     {AppColors::cardBackground()});
}

void SettingsOverlayCard::refresh() {
    const OverlaySettings& settings = m_state.overlaySettings();
    const bool on = m_state.overlayEnabled();
    // The quiet setters keep the switches' clicked handlers from running during a refresh.
    findChild<ToggleSwitch*>(QStringLiteral("overlayEnabledSwitch"))->setCheckedQuietly(on);
    // All the details, the status and the addresses among them, stay hidden while the server is
    // disabled.
    findChild<QWidget*>(QStringLiteral("overlayDetails"))->setVisible(on);
    const bool running = m_state.overlayRunning();
    auto* status = findChild<QLabel*>(QStringLiteral("overlayStatusLabel"));
    status->setText(running ? QStringLiteral("✔  Server Running") : QStringLiteral("✖  Server Not Running"));
    paintStatus(status);
    const bool separate = settings.useSeparateSources;
    findChild<ToggleSwitch*>(QStringLiteral("separateSourcesSwitch"))->setCheckedQuietly(separate);
    findChild<QLabel*>(QStringLiteral("overlayModeText"))
        ->setText(separate
                      ? QStringLiteral("Each section will be a separate Browser Source that you can position "
                                       "independently in OBS.")
                      : QStringLiteral("Single Browser Source shows all sections together."));
    findChild<QLabel*>(QStringLiteral("overlayUrlsHeading"))
        ->setText(separate ? QStringLiteral("Overlay URLs (add each as a separate Browser Source):")
                           : QStringLiteral("Overlay URL:"));
    // The base URL is read once and used for every address row.
    const QString base = m_state.overlayBaseUrl();
    QWidget* single = findChild<QWidget*>(QStringLiteral("overlayUrl:single"));
    single->setVisible(!separate);
    showAddress(single->findChild<QLineEdit*>(QStringLiteral("urlText")),
                SettingsRules::singleSourceUrl(base));
    findChild<QWidget*>(QStringLiteral("separateUrls"))->setVisible(separate);
    // Each row is looked up by the name the constructor gave it, which holds only while
    // separateSourceUrls gives the same labels for the real base as for the empty one.
    for (const QString& side : {QStringLiteral("player1"), QStringLiteral("player2")})
        for (const SettingsRules::OverlayUrl& url : SettingsRules::separateSourceUrls(base, side)) {
            QWidget* row = findChild<QWidget*>(
                unitObjectName(QStringLiteral("overlayUrl"), side + QLatin1Char('-') + url.label.toLower()));
            showAddress(row->findChild<QLineEdit*>(QStringLiteral("urlText")), url.url);
        }
    for (const SettingsRules::OverlayColorField& field : SettingsRules::overlayColorFields()) {
        // The static_cast holds because only buildColorRow sets colorRow names, always on a
        // ColorRowButton; each field in overlayColorFields needs a row built in the constructor.
        auto* row = static_cast<ColorRowButton*>(
            findChild<QWidget*>(unitObjectName(QStringLiteral("colorRow"), field.name)));
        const QString value = settings.*(field.value);
        // An unreadable text shows as white; the text itself stays.
        row->setValue(value, toQColor(SettingsRules::parseColor(value)));
    }
    auto* family = findChild<QComboBox*>(QStringLiteral("fontFamilyCombo"));
    // The choice list is computed from the current family.
    const QStringList choices = SettingsRules::fontFamilyChoices(settings.fontFamily);
    {
        // The blocker keeps clear, addItems and setCurrentIndex from emitting the combo box's
        // change signals.
        const QSignalBlocker quiet(family);
        QStringList shown;
        for (int i = 0; i < family->count(); ++i)
            shown.append(family->itemText(i));
        // The items are rebuilt only when the list differs, so an unchanged list keeps its items.
        if (shown != choices) {
            family->clear();
            family->addItems(choices);
        }
        // A family missing from the choices gives indexOf -1, and setCurrentIndex(-1) leaves
        // nothing selected.
        family->setCurrentIndex(int(choices.indexOf(settings.fontFamily)));
    }
    // The same percent text goes to the label and to the slider's tooltip.
    const QString percent = SettingsRules::percentText(settings.baseFontSize);
    findChild<QLabel*>(QStringLiteral("overlayFontSizeLabel"))
        ->setText(QStringLiteral("Font Size: ") + percent);
    auto* slider = findChild<QSlider*>(QStringLiteral("overlayFontSizeSlider"));
    slider->setToolTip(percent);
    const int step = SettingsRules::fontSizeStep(settings.baseFontSize);
    // The slider moves only when its step differs, and only under a blocker, so valueChanged does
    // not send the state's own value back to it as a new edit.
    if (slider->value() != step) {
        const QSignalBlocker quiet(slider);
        slider->setValue(step);
    }
}
