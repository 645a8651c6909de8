#include "widgets/theme_selector.h"

#include "theme/app_colors.h"
#include "theme/text_style_helpers.h"
#include "utils/keyed_list.h"
#include "utils/ui_utils.h"
#include "view_models/settings_rules.h"
#include "widgets/flow_layout.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ThemeSwatchButton::ThemeSwatchButton(const QString& themeId, const QString& label,
                                     const std::array<unsigned, 3>& colors, QWidget* parent)
    : QAbstractButton(parent), m_themeId(themeId), m_colors(colors) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    setToolTip(UIUtils::plainToolTip(label));
}

void ThemeSwatchButton::setSelectedTheme(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize ThemeSwatchButton::sizeHint() const {
    // Room for the selection shadow around the swatch.
    return QSize(kWidth + 4, kBandHeight + kLabelHeight + 4);
}

void ThemeSwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(2, 2, kWidth, kBandHeight + kLabelHeight);
    if (m_selected) {
        // One soft shadow: blur 4, spread 1.
        QColor shadow = AppColors::primaryTextWithOpacity30();
        for (int i = 3; i >= 1; --i) {
            QColor ring = shadow;
            ring.setAlphaF(shadow.alphaF() / (i + 1));
            painter.setPen(QPen(ring, 1.0 + i));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 8, 8);
        }
    }
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    painter.save();
    painter.setClipPath(clip);
    const qreal stripe = box.width() / 3.0;
    for (int i = 0; i < 3; ++i) {
        const QRectF part(box.left() + i * stripe, box.top(), stripe + (i < 2 ? 0.5 : 0.0), kBandHeight);
        painter.fillRect(part, QColor::fromRgb(QRgb(0xFF000000u | m_colors[size_t(i)])));
    }
    const QRectF strip(box.left(), box.top() + kBandHeight, box.width(), kLabelHeight);
    painter.fillRect(strip, m_selected ? AppColors::primaryTextWithOpacity10() : AppColors::cardBackground());
    painter.restore();

    QFont font = TextStyleHelpers::textStyle(AppColors::primaryText(), 10).font(this->font());
    font.setBold(m_selected);
    painter.setFont(font);
    painter.setPen(m_selected ? AppColors::primaryText() : AppColors::secondaryText());
    painter.drawText(strip, Qt::AlignCenter, text());

    painter.setBrush(Qt::NoBrush);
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
    m_flow = new FlowLayout(swatches, 12, 8);
    m_flow->setContentsMargins(0, 0, 0, 0);
    for (const SettingsRules::ThemeSwatch& theme : SettingsRules::themeSwatches()) {
        auto* button = new ThemeSwatchButton(theme.id, theme.label, theme.colors, swatches);
        button->setObjectName(unitObjectName(QStringLiteral("themeSwatch"), theme.id));
        connect(button, &QAbstractButton::clicked, this, [this, id = theme.id] { emit themeChanged(id); });
        m_flow->addWidget(button);
        m_swatches.append(button);
    }
    column->addWidget(swatches);

    QLabel* hint = UIUtils::plainLabel(QStringLiteral("Choose your preferred color theme for the app."), this);
    hint->setObjectName(QStringLiteral("themeHint"));
    TextStyleHelpers::styleText(hint, AppColors::Role::mutedText, 12);
    column->addWidget(hint);
}

void ThemeSelector::setCurrentTheme(const QString& themeId) {
    m_current = themeId;
    for (ThemeSwatchButton* button : m_swatches)
        button->setSelectedTheme(button->themeId() == themeId);
}

ThemeSwatchButton* ThemeSelector::swatch(const QString& themeId) const {
    for (ThemeSwatchButton* button : m_swatches)
        if (button->themeId() == themeId)
            return button;
    return nullptr;
}
