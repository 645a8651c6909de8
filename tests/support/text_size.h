#pragma once

// The text size in widget tests (app tests only: this header uses Qt
// Widgets). A TextSize sets the text-size multiplier and restyles the
// application as the shell does, and puts 100 % back when it goes:
//
//     void grows_data() { addTextSizeRows(); }
//     void grows() {
//         QFETCH(double, multiplier);
//         TextSize size(multiplier);
//         ...
//     }
//
// cutTexts names the texts of a widget tree that do not show whole.

#include "theme/app_theme.h"
#include "theme/text_style_helpers.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

class TextSize {
public:
    explicit TextSize(double multiplier) { set(multiplier); }
    ~TextSize() { set(1.0); }
    TextSize(const TextSize&) = delete;
    TextSize& operator=(const TextSize&) = delete;

    // Changes the size as the settings' "Apply" does: the shell restyles.
    static void set(double multiplier) {
        TextStyleHelpers::setFontSizeMultiplier(multiplier);
        AppTheme::apply();
    }
};

// The rows "70 %", "100 %" and "165 %" of a column "multiplier".
inline void addTextSizeRows() {
    QTest::addColumn<double>("multiplier");
    QTest::newRow("70 %") << 0.7;
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("165 %") << 1.65;
}

// A logical size at the text size `multiplier`, in whole pixels.
inline int scaledBy(double logicalSize, double multiplier) {
    return std::max(1, int(std::lround(logicalSize * multiplier)));
}

// What is wrong with the icon of `button` at the text size `multiplier`
// when it is `logicalSize` pixels high at 100 %: its icon size, an icon
// drawn smaller than that, a button lower than it; empty when nothing is.
inline QString iconSizeFault(const QAbstractButton* button, int logicalSize, double multiplier) {
    const int side = scaledBy(logicalSize, multiplier);
    const QString name = button->objectName();
    if (button->iconSize().height() != side)
        return QStringLiteral("%1: the icon is %2 px high, not %3").arg(name).arg(button->iconSize().height()).arg(side);
    int drawn = 0;
    for (const QSize& size : button->icon().availableSizes())
        drawn = std::max(drawn, size.height());
    if (drawn < side)
        return QStringLiteral("%1: the icon is drawn %2 px high, shown %3").arg(name).arg(drawn).arg(side);
    if (button->height() < side)
        return QStringLiteral("%1: %2 px high for a %3 px icon").arg(name).arg(button->height()).arg(side);
    return QString();
}

// The same for a sign drawn as text at `logicalSize` pixels at 100 %.
inline QString signSizeFault(const QWidget* widget, int logicalSize, double multiplier) {
    const int size = scaledBy(logicalSize, multiplier);
    const QString name = widget->objectName();
    if (widget->font().pixelSize() != size)
        return QStringLiteral("%1: the sign is %2 px, not %3").arg(name).arg(widget->font().pixelSize()).arg(size);
    if (widget->height() < size)
        return QStringLiteral("%1: %2 px high for a %3 px sign").arg(name).arg(widget->height()).arg(size);
    return QString();
}

// The width in logical pixels of what `widget` draws inside `area` (its own
// coordinates) in colours other than the one at the area's top left corner:
// the arrow of a plain arrow button, say.
inline int drawnWidth(QWidget* widget, const QRect& area) {
    const qreal ratio = widget->devicePixelRatioF();
    const QImage image = widget->grab(area).toImage();
    const QRgb ground = image.pixel(0, 0);
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0 : int(std::lround((right - left + 1) / ratio));
}

// The shown texts under `root` that are cut, each as "<name> \"<text>\"": a
// button narrower than it asks to be or asking for less than its text, a
// label on one line narrower than its text, a wrapping label narrower than
// its longest word or lower than its lines, and two labels of one row
// ("headerCell" and other siblings) that run into each other.
inline QStringList cutTexts(QWidget* root) {
    QStringList cut;
    const auto name = [](const QWidget* widget, const QString& text) {
        return widget->objectName() + QStringLiteral(" \"") + text + QLatin1Char('"');
    };
    QList<QLabel*> labels;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        const QFontMetrics metrics(widget->font());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = button->text();
            if (text.isEmpty())
                continue;
            if (button->width() < button->sizeHint().width() ||
                button->sizeHint().width() < metrics.horizontalAdvance(text))
                cut << name(button, text);
            continue;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label || label->text().isEmpty() || label->textFormat() != Qt::PlainText)
            continue;
        labels << label;
        const QString text = label->text();
        const int room = label->contentsRect().width();
        if (!label->wordWrap()) {
            int widest = 0;
            for (const QString& line : text.split(QLatin1Char('\n')))
                widest = std::max(widest, metrics.horizontalAdvance(line));
            if (room < widest)
                cut << name(label, text);
            continue;
        }
        int longestWord = 0;
        for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
        if (room < longestWord || label->height() < label->heightForWidth(label->width()))
            cut << name(label, text);
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        for (qsizetype j = i + 1; j < labels.size(); ++j) {
            QLabel* a = labels[i];
            QLabel* b = labels[j];
            if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()))
                cut << name(a, a->text()) + QStringLiteral(" runs into ") + name(b, b->text());
        }
    }
    return cut;
}
