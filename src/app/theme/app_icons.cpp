/*
 * Renders the bundled SVG icons as single-colour pixmaps. resourcePath maps a Kind to its resource
 * file, pixmap draws that file at double density and recolours it, and icon wraps the result.
 */
#include "theme/app_icons.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace AppIcons {

QString resourcePath(Kind kind) {
    switch (kind) {
    case Kind::Add:
        return QStringLiteral(":/theme/icons/add.svg");
    case Kind::CreateFolder:
        return QStringLiteral(":/theme/icons/create_folder.svg");
    case Kind::Import:
        return QStringLiteral(":/theme/icons/import.svg");
    case Kind::View:
        return QStringLiteral(":/theme/icons/view.svg");
    case Kind::Delete:
        return QStringLiteral(":/theme/icons/delete.svg");
    case Kind::Killed:
        return QStringLiteral(":/theme/icons/killed.svg");
    }
    // Reached only for a value outside the enumerators; the renderer is then given an empty path.
    return QString();
}

QPixmap pixmap(Kind kind, const QColor& color, int size) {
    constexpr qreal kRatio = 2.0;
    // Drawn at twice the logical size, so size 20 gives a 40×40 image. The ratio set below makes
    // it show as 20 logical pixels square.
    QImage image(QSize(size, size) * kRatio, QImage::Format_ARGB32_Premultiplied);
    // Starts transparent so that SourceIn below recolours only the pixels the SVG drew.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(kind));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    // The drawing's shape in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(kRatio);
    return result;
}

QIcon icon(Kind kind, const QColor& color, int size) {
    return QIcon(pixmap(kind, color, size));
}

} // namespace AppIcons
