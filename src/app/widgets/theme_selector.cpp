/*
 * Builds the theme picker: a heading, a wrapping row of ThemeSwatchButtons and a hint. Each swatch
 * paints three preview colour stripes over a label strip, plus a shadow and a bolder border when
 * selected. Sizing runs in two steps. Each swatch measures the box its own label needs
 * (neededBox), and the selector's fitSwatches gives every swatch the largest of those boxes
 * through setBox. fitSwatches runs again when the theme follower fires or the selector's font
 * changes. A click emits themeChanged with the swatch's id, and the owner answers by calling
 * setCurrentTheme, which marks exactly the swatches whose id matches.
 */
#include "widgets/theme_selector.h"

#include "theme/app_colors.h"
#include "theme/fixed_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/theme_follower.h"
#include "utils/ui_utils.h"
#include "view_models/settings_rules.h"
#include "widgets/flow_layout.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ThemeSwatchButton::ThemeSwatchButton(const QString& themeId, const QString& label,
                                     const std::array<QColor, 3>& colors, QWidget* parent)
    : QAbstractButton(parent), m_themeId(themeId), m_colors(colors) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    // At first the swatch is sized for its own label; the selector widens it later to the shared
    // box.
    setBox(neededBox());
    setToolTip(UIUtils::plainToolTip(label));
    // The label's colour is the text style's, a shade that reads on the strip in every theme.
    setForegroundRole(QPalette::WindowText);
    TextStyleHelpers::styleText(this, AppColors::Role::secondaryText);
}

void ThemeSwatchButton::setSelectedTheme(bool selected) {
    // Skips restyling and repainting when the selection does not change.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The selected swatch's label switches to the primary text role; styleText sets the palette's
    // window text, which paintEvent draws with.
    TextStyleHelpers::styleText(this,
                                selected ? AppColors::Role::primaryText : AppColors::Role::secondaryText);
    update();
}

QRect ThemeSwatchButton::textRect() const {
    return labelRect().toAlignedRect();
}

QSize ThemeSwatchButton::sizeHint() const {
    // Room for the selection shadow around the swatch.
    return m_box + QSize(4, 4);
}

QFont ThemeSwatchButton::labelFont(bool bold) const {
    // Only the font of the text style is used here; the colour passed in does not affect the
    // result. The style's size is kLabelTextSize, applied on top of the widget's current font.
    QFont font = TextStyleHelpers::textStyle(AppColors::primaryText(), kLabelTextSize).font(this->font());
    font.setBold(bold);
    return font;
}

QSize ThemeSwatchButton::neededBox() const {
    // The label is measured bold, as it is drawn when selected, so selecting a swatch never makes
    // it grow. For example, a 60-pixel label becomes 72 with its margins, and the 80-pixel kWidth
    // wins.
    const QFontMetricsF metrics(labelFont(true));
    const int width = int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * kLabelMargin;
    // A line with 4 above and below it.
    const int strip = int(std::ceil(metrics.height())) + 8;
    // The height is the 60-pixel band plus the taller of 24 and the measured strip. A 13-pixel
    // line gives a strip of 21, so the total stays 84.
    return QSize(std::max(kWidth, width), kBandHeight + std::max(kLabelHeight, strip));
}

void ThemeSwatchButton::setBox(const QSize& box) {
    // The size is set again whenever the box changes or the widget is not yet at its hint, as on
    // the first call from the constructor.
    if (box == m_box && size() == sizeHint())
        return;
    m_box = box;
    setFixedSize(sizeHint());
    update();
}

QRectF ThemeSwatchButton::labelRect() const {
    // The 2-pixel offset matches the box's origin inside the shadow margin. The label is also
    // inset by kLabelMargin on both sides.
    return QRectF(2 + kLabelMargin, 2 + kBandHeight, m_box.width() - 2 * kLabelMargin,
                  m_box.height() - kBandHeight);
}

void ThemeSwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box starts at (2, 2), so the 4 extra pixels from sizeHint leave 2 on each side for the
    // shadow.
    const QRectF box(QPointF(2, 2), QSizeF(m_box));
    if (m_selected) {
        // One soft shadow: blur 4, spread 1.
        QColor shadow = AppColors::primaryTextWithOpacity30();
        // Draws three rings of width 4, 3 and 2 pixels whose alpha is the shadow's divided by 4, 3
        // and 2. The widest ring is the faintest, which builds a soft fade outward.
        for (int i = 3; i >= 1; --i) {
            QColor ring = shadow;
            ring.setAlphaF(shadow.alphaF() / (i + 1));
            painter.setPen(QPen(ring, 1.0 + i));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 8, 8);
        }
    }
    // Clipping to the rounded box gives the stripes and the strip rounded corners; the clip is
    // dropped again before the text and border are drawn.
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    painter.save();
    painter.setClipPath(clip);
    const qreal stripe = box.width() / 3.0;
    for (int i = 0; i < 3; ++i) {
        // The first two stripes are half a pixel wider so they overlap the next one and no seam
        // shows at fractional edges.
        const QRectF part(box.left() + i * stripe, box.top(), stripe + (i < 2 ? 0.5 : 0.0), kBandHeight);
        painter.fillRect(part, m_colors[size_t(i)]);
    }
    const QRectF strip(box.left(), box.top() + kBandHeight, box.width(), box.height() - kBandHeight);
    painter.fillRect(strip, m_selected ? AppColors::primaryTextWithOpacity10() : AppColors::cardBackground());
    painter.restore();

    painter.setFont(labelFont(m_selected));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(labelRect(), Qt::AlignCenter, text());

    painter.setBrush(Qt::NoBrush);
    // The border rectangle is inset by half the pen width so the whole stroke stays inside the
    // box; it is 2 pixels when selected and 1 otherwise.
    const qreal border = m_selected ? 2.0 : 1.0;
    painter.setPen(QPen(m_selected ? AppColors::primaryText() : AppColors::cardBorder(), border));
    painter.drawRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);
}

ThemeSelector::ThemeSelector(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("themeSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel* heading = UIUtils::plainLabel(QStringLiteral("Theme"), this);
    heading->setObjectName(QStringLiteral("themeHeading"));
    TextStyleHelpers::styleText(heading, AppColors::Role::primaryText, std::nullopt, true);
    column->addWidget(heading);

    auto* swatches = new QWidget(this);
    swatches->setObjectName(QStringLiteral("themeSwatches"));
    // The numbers are the spacing between swatches in a line and between lines.
    m_flow = new FlowLayout(swatches, 12, 8);
    m_flow->setContentsMargins(0, 0, 0, 0);
    for (const SettingsRules::ThemeSwatch& theme : SettingsRules::themeSwatches()) {
        auto* button =
            new ThemeSwatchButton(theme.id, theme.label, FixedColors::themePreview(theme.id), swatches);
        button->setObjectName(unitObjectName(QStringLiteral("themeSwatch"), theme.id));
        // The id is captured by value. Every click emits, including a click on the swatch that is
        // already selected.
        connect(button, &QAbstractButton::clicked, this, [this, id = theme.id] { emit themeChanged(id); });
        m_flow->addWidget(button);
        m_swatches.append(button);
    }
    column->addWidget(swatches);
    // A new text size comes with a new application font, but not every step
    // changes the base size in whole pixels where it changes the label's.
    ThemeFollower::follow(this, [this] { fitSwatches(); });

    QLabel* hint = UIUtils::plainLabel(QStringLiteral("Choose your preferred color theme for the app."), this);
    hint->setObjectName(QStringLiteral("themeHint"));
    TextStyleHelpers::styleText(hint, AppColors::Role::mutedText, 12);
    column->addWidget(hint);
}

// An id that matches no swatch is still stored, and then no swatch is shown as selected.
void ThemeSelector::setCurrentTheme(const QString& themeId) {
    m_current = themeId;
    for (ThemeSwatchButton* button : m_swatches)
        button->setSelectedTheme(button->themeId() == themeId);
}

// A linear search in the order of SettingsRules::themeSwatches; returns null for an unknown id.
ThemeSwatchButton* ThemeSelector::swatch(const QString& themeId) const {
    for (ThemeSwatchButton* button : m_swatches)
        if (button->themeId() == themeId)
            return button;
    return nullptr;
}

void ThemeSelector::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the label metrics, so every box is measured again.
    if (event->type() == QEvent::FontChange)
        fitSwatches();
}

void ThemeSelector::fitSwatches() {
    // An empty QSize is invalid (-1 by -1), so the first expandedTo takes the first swatch's box.
    // With no swatches, nothing is resized.
    QSize box;
    for (ThemeSwatchButton* button : m_swatches)
        box = box.expandedTo(button->neededBox());
    for (ThemeSwatchButton* button : m_swatches)
        button->setBox(box);
}
