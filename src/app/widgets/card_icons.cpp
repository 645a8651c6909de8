/*
 * Draws the chosen card icon into a transparent pixmap at twice its logical size, stroking in the
 * given colour with every coordinate a fraction of `size`, so each shape scales with the icon.
 * Some kinds switch to a filled brush or a second pen part-way through, and the painter ends
 * before the pixmap becomes the icon.
 */
#include "widgets/card_icons.h"
#include "theme/fixed_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace CardIcons {

QIcon icon(Kind kind, const QColor& color, int size) {
    const qreal ratio = 2.0;
    // With the ratio of 2 a size of 20 gives a 40 by 40 pixmap that lays out as 20 by 20.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The stroke is a tenth of the size: 2 logical pixels at size 20.
    QPen pen(color, s / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case Kind::Book: {
        // Two pages from a spine.
        QPainterPath left;
        // Both pages start and end on the spine at x 0.5, curving up at the top and down at the
        // bottom.
        left.moveTo(s * 0.5, s * 0.25);
        left.cubicTo(s * 0.38, s * 0.17, s * 0.22, s * 0.17, s * 0.12, s * 0.22);
        left.lineTo(s * 0.12, s * 0.8);
        left.cubicTo(s * 0.22, s * 0.75, s * 0.38, s * 0.75, s * 0.5, s * 0.83);
        left.closeSubpath();
        QPainterPath right;
        right.moveTo(s * 0.5, s * 0.25);
        right.cubicTo(s * 0.62, s * 0.17, s * 0.78, s * 0.17, s * 0.88, s * 0.22);
        right.lineTo(s * 0.88, s * 0.8);
        right.cubicTo(s * 0.78, s * 0.75, s * 0.62, s * 0.75, s * 0.5, s * 0.83);
        right.closeSubpath();
        painter.drawPath(left);
        painter.drawPath(right);
        break;
    }
    case Kind::Calculator: {
        // The body and the display outline are stroked with the shared pen.
        painter.drawRoundedRect(QRectF(s * 0.22, s * 0.1, s * 0.56, s * 0.8), s * 0.08, s * 0.08);
        painter.drawRect(QRectF(s * 0.32, s * 0.2, s * 0.36, s * 0.17));
        // Keypad dots are filled only: the pen is turned off and the brush takes the colour.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                painter.drawEllipse(QPointF(s * (0.35 + 0.15 * column), s * (0.5 + 0.12 * row)), s * 0.045,
                                    s * 0.045);
        }
        break;
    }
    case Kind::Block:
        // A circle crossed by one horizontal bar.
        painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
        painter.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
        break;
    case Kind::Heart: {
        QPainterPath heart;
        // Four curves from the bottom tip: up the left lobe, into the notch at y 0.32, over the
        // right lobe and back to the tip; the path is filled and stroked.
        heart.moveTo(s * 0.5, s * 0.85);
        heart.cubicTo(s * 0.1, s * 0.6, s * 0.05, s * 0.3, s * 0.27, s * 0.2);
        heart.cubicTo(s * 0.4, s * 0.15, s * 0.48, s * 0.25, s * 0.5, s * 0.32);
        heart.cubicTo(s * 0.52, s * 0.25, s * 0.6, s * 0.15, s * 0.73, s * 0.2);
        heart.cubicTo(s * 0.95, s * 0.3, s * 0.9, s * 0.6, s * 0.5, s * 0.85);
        painter.setBrush(color);
        painter.drawPath(heart);
        break;
    }
    case Kind::Plus:
        // An outlined circle with a centred cross.
        painter.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        painter.drawLine(QPointF(s * 0.32, s * 0.5), QPointF(s * 0.68, s * 0.5));
        painter.drawLine(QPointF(s * 0.5, s * 0.32), QPointF(s * 0.5, s * 0.68));
        break;
    case Kind::Minus:
        // A filled disc; the bar is drawn in fixed white so it stands out on the disc whatever the
        // colour.
        painter.setBrush(color);
        painter.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        painter.setPen(QPen(FixedColors::white(), s / 10.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(s * 0.32, s * 0.5), QPointF(s * 0.68, s * 0.5));
        break;
    }
    // Painting has to end before the pixmap is handed to QIcon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace CardIcons
