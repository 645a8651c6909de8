/*
 * Paints a label's text on a single line, cut at the right with an ellipsis to fit the contents
 * width, in place of QLabel's own painting, while text() still returns the full string.
 */
#include "widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setText(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    // The smallest width is just the ellipsis plus two pixels, so a layout may squeeze the label
    // down to that.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style-sheet background (a rounded fill) first.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QRect area = contentsRect();
    // The cut point is worked out again on every paint, so a resize moves it without any stored
    // state.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
}
